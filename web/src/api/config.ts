// Where the cloud service lives. The base is a build setting; everything else is derived.
const DEFAULT_API_BASE = "http://127.0.0.1:8787/v1";

export const API_BASE: string = (import.meta.env.VITE_API_BASE || DEFAULT_API_BASE).replace(
  /\/+$/,
  "",
);

/** The base without its trailing "/v1": raw upload and media addresses are built on it. */
export const API_ORIGIN: string = API_BASE.replace(/\/v1\/?$/, "");
