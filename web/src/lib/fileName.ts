// File names made from user text: the characters no common file system accepts become "_".
const UNSAFE_NAME_CHARS = /[\\/:*?"<>|]/g;

export function cleanFileName(name: string): string {
  return name.replace(UNSAFE_NAME_CHARS, "_");
}
