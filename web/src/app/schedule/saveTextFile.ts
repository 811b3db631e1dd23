// Saves a text file as a browser download until the shared file saver is available.
export type SaveResult = "saved" | "canceled" | "downloaded";

export async function saveTextFile(name: string, text: string): Promise<SaveResult> {
  const url = URL.createObjectURL(new Blob([text], { type: "text/plain;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 8000);
  return "downloaded";
}
