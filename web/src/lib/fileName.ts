// File names made from user text: the characters no common file system accepts become "_", and
// control characters (a NUL cuts a name where it is extracted) are dropped.
const UNSAFE_NAME_CHARS = /[\\/:*?"<>|]/g;
const CONTROL_CHARS = /[\u0000-\u001f\u007f]/g;

export function cleanFileName(name: string): string {
  return name.replace(UNSAFE_NAME_CHARS, "_").replace(CONTROL_CHARS, "");
}
