// A small OpenAI-compatible chat-completions server on loopback for the cloud service to call.
// It answers every request with `reply` and keeps what it was sent.
import { createServer } from "node:http";

export async function startFakeChat({
  model = "fake-model",
  reply = "各位来宾，欢迎！",
} = {}) {
  const requests = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      requests.push({
        method: req.method,
        path: req.url,
        authorization: req.headers.authorization ?? "",
        body: body ? JSON.parse(body) : null,
      });
      if (req.method !== "POST" || req.url !== "/v1/chat/completions") {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(
        JSON.stringify({
          id: "chatcmpl-1",
          object: "chat.completion",
          model,
          choices: [
            {
              index: 0,
              message: { role: "assistant", content: reply },
              finish_reason: "stop",
            },
          ],
        }),
      );
    });
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    requests,
    close: () => new Promise((ok) => server.close(ok)),
  };
}
