/** The body of every reply of the cloud service. */
export interface ApiEnvelope<T = unknown> {
  code: number;
  message?: string;
  data?: T;
}

/** A failed reply: the service's message, the HTTP status and the envelope's data. */
export class ApiError extends Error {
  readonly status: number;
  readonly data: unknown;

  constructor(message: string, status: number, data?: unknown) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.data = data;
  }
}

/** Parses a reply body as an envelope; anything that is not one yields `fallback`. */
export async function readEnvelope(response: Response, fallback: string): Promise<ApiEnvelope> {
  try {
    const body: unknown = await response.json();
    if (body !== null && typeof body === "object" && !Array.isArray(body)) {
      return body as ApiEnvelope;
    }
  } catch {
    // not JSON
  }
  return { code: -1, message: fallback };
}
