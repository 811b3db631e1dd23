/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** The cloud service's base address, ending in "/v1". */
  readonly VITE_API_BASE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
