/*
 * Checks the file table against small tables whose payloads are compressed on the spot. The
 * fixture gathers keys, entries and blob, and `table()` ties them together into a table that only
 * refers to them, so the fixture has to live as long as the table. The cases cover path fallbacks,
 * payloads shared by two keys, concurrent reads, answers limited to cached files, and damaged
 * payloads. One test reads the table built into the program and is skipped when that is empty.
 */
#include "app/embedded_files.h"

#include <atomic>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <thread>

namespace lumaro {
namespace {

// A small table built the way the generator builds one.
struct Fixture {
    std::vector<unsigned char> blob;
    std::vector<EmbeddedEntry> entries;
    // Owns the text that the entries' paths point to.
    std::vector<std::string> keys;

    // Compresses `raw` and appends it to the blob, with the entry's offset being the blob's size
    // before the append. The encoder takes `size` as the room available and sets it to the bytes
    // produced, so only that many are copied.
    void add(const std::string& key, const std::string& raw) {
        size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
        std::vector<uint8_t> out(size);
        ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                          reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                          out.data()));
        keys.push_back(key);
        // The path stays blank for now, since a growing `keys` may move its strings and leave a
        // view dangling; `table()` fills it in.
        entries.push_back({"", blob.size(), size, raw.size()});
        blob.insert(blob.end(), out.begin(), out.begin() + static_cast<long>(size));
    }
    // Call this after the last change to the keys, entries or blob: growing any of them later
    // could leave the table pointing at freed memory.
    EmbeddedFileTable table() {
        for (size_t i = 0; i < keys.size(); ++i)
            entries[i].path = keys[i];
        return EmbeddedFileTable(entries, blob);
    }
};

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TEST(EmbeddedFiles, LookupFallbacks) {
    Fixture f;
    f.keys.reserve(8);
    f.add("/index.html", "<html>page</html>");
    f.add("/assets/app.js", "console.log(1)");
    f.add("/about.html", "about");
    f.add("/docs/index.html", "docs");
    f.add("/demo-audio/01-暖场-轻柔.wav", "RIFFwav");
    auto table = f.table();

    struct Case {
        const char* request;
        const char* key;
        const char* type;
    };
    // Each row gives a request, the key that must answer and its type. "/missing.js" is answered
    // by the page and so has the type of HTML, not of a script. "index.html" lacks the leading
    // slash, which is added, and the last row must be percent-decoded to match its UTF-8 key.
    const Case cases[] = {
        {"/assets/app.js", "/assets/app.js", "text/javascript; charset=utf-8"},
        {"/assets/app.js?v=3", "/assets/app.js", "text/javascript; charset=utf-8"},
        {"/about", "/about.html", "text/html; charset=utf-8"},
        {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
        {"/music/playlist/42", "/index.html", "text/html; charset=utf-8"},
        {"/missing.js", "/index.html", "text/html; charset=utf-8"},
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"index.html", "/index.html", "text/html; charset=utf-8"},
        {"/demo-audio/01-%E6%9A%96%E5%9C%BA-%E8%BD%BB%E6%9F%94.wav", "/demo-audio/01-暖场-轻柔.wav",
         "audio/wav"},
    };
    for (const auto& c : cases) {
        auto served = table.serve(c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->path, c.key) << c.request;
        EXPECT_EQ(served->content_type, c.type) << c.request;
    }
    EXPECT_EQ(text(table.serve("/about")->body), "about");
}

TEST(EmbeddedFiles, SharedPayloadAndNoPage) {
    Fixture f;
    f.keys.reserve(2);
    f.add("/a.wav", "same");
    // Copying the entry gives the second key the same offset and sizes, so both keys refer to one
    // payload and one cache slot.
    auto entry = f.entries[0];
    f.keys.push_back("/b.wav");
    f.entries.push_back(entry);
    auto table = f.table();
    EXPECT_EQ(text(*table.read("/b.wav")), "same");
    // This table has no "/index.html", so the last fallback fails too.
    EXPECT_FALSE(table.serve("/nothing"));
}

TEST(EmbeddedFiles, RepeatedAndConcurrentReadsGiveTheSameBytes) {
    Fixture f;
    f.keys.reserve(4);
    std::vector<std::string> raws;
    for (int i = 0; i < 4; ++i) {
        // Each file has its own letter and length, so bytes served under the wrong key are
        // noticed.
        raws.push_back(std::string(20000 + i * 1000, static_cast<char>('a' + i)) +
                       std::to_string(i));
        f.add("/f" + std::to_string(i) + ".js", raws.back());
    }
    auto table = f.table();
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Eight threads over four files: in the first round threads 0 and 4 both ask for
                // file 0, so the same payload may be decompressed twice at once, and later rounds
                // read it from the cache.
                const int i = (t + round) % 4;
                auto served = table.serve("/f" + std::to_string(i) + ".js");
                if (!served || text(served->body) != raws[i])
                    ++wrong;
            }
        });
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(wrong, 0);
}

TEST(EmbeddedFiles, ServeReadyAnswersOnlyDecompressedFiles) {
    Fixture f;
    f.keys.reserve(3);
    f.add("/index.html", "<p>page</p>");
    f.add("/assets/app.js", "let a = 1;");
    f.add("/bad.js", std::string(5000, 'x'));
    // Flips bits in the middle of this file's payload, leaving the other two intact.
    f.blob[f.entries[2].offset + f.entries[2].size / 2] ^= 0x5A;
    auto table = f.table();
    EXPECT_FALSE(table.serve_ready("/assets/app.js"));
    // Resolves to the page, which is not decompressed yet, so there is still no answer.
    EXPECT_FALSE(table.serve_ready("/missing"));
    ASSERT_TRUE(table.read("/assets/app.js"));
    auto ready = table.serve_ready("/assets/app.js?v=2");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->path, "/assets/app.js");
    EXPECT_EQ(ready->content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(text(ready->body), "let a = 1;");
    // An unknown path falls back to the page only once the page is in.
    EXPECT_FALSE(table.serve_ready("/schedule"));
    // This full request puts the page in the cache, after which the quick one succeeds.
    ASSERT_TRUE(table.serve("/schedule"));
    EXPECT_EQ(text(table.serve_ready("/schedule")->body), "<p>page</p>");
    EXPECT_FALSE(table.read("/bad.js"));
    EXPECT_FALSE(table.serve_ready("/bad.js"));
}

TEST(EmbeddedFiles, ACorruptPayloadFailsEveryTime) {
    Fixture f;
    f.add("/bad.js", std::string(5000, 'x'));
    f.blob[f.blob.size() / 2] ^= 0x5A;
    auto table = f.table();
    EXPECT_FALSE(table.read("/bad.js"));
    // The second read shows that the first failure left nothing in the cache that could be served.
    EXPECT_FALSE(table.read("/bad.js"));
    EXPECT_FALSE(table.serve("/bad.js"));
}

TEST(EmbeddedFiles, BuiltinTableHoldsThePage) {
    const auto& table = EmbeddedFileTable::builtin();
    if (table.size() == 0)
        GTEST_SKIP() << "built without a front end";
    auto page = table.serve("/");
    ASSERT_TRUE(page);
    EXPECT_NE(text(page->body).find("<div id=\"root\">"), std::string::npos);
}

TEST(ContentType, ByExtension) {
    EXPECT_EQ(content_type_for("/x.CSS"), "text/css; charset=utf-8");
    EXPECT_EQ(content_type_for("/ort/a.wasm"), "application/wasm");
    // The only dot is in a directory name, so the file has no extension and gets the general type.
    EXPECT_EQ(content_type_for("/a.b/c"), "application/octet-stream");
}

} // namespace
} // namespace lumaro
