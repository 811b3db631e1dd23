// A stand-in for the network: each call is recorded and answered by the test's handler.
import { vi } from "vitest";

export interface FakeReply {
  status?: number;
  /** A value is sent as JSON; a string is sent as it is. */
  body?: unknown;
}

export interface FakeCall {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type FakeHandler = (call: FakeCall) => FakeReply | Promise<FakeReply>;

export function ok(data: unknown = null): FakeReply {
  return { status: 200, body: { code: 0, message: "ok", data } };
}

export function fail(status: number, code: number, message?: string, data?: unknown): FakeReply {
  return { status, body: { code, message, data } };
}

export function installFakeFetch(handler: FakeHandler): FakeCall[] {
  const calls: FakeCall[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string, init: RequestInit = {}) => {
      const call: FakeCall = {
        url: String(input),
        method: init.method ?? "GET",
        headers: { ...((init.headers as Record<string, string>) ?? {}) },
        body: typeof init.body === "string" ? JSON.parse(init.body) : init.body,
      };
      calls.push(call);
      const reply = await handler(call);
      const text = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body ?? null);
      return new Response(text, { status: reply.status ?? 200 });
    }),
  );
  return calls;
}
