// Small fakes of the remote peers on 127.0.0.1: each request is read whole, its JSON
// body parsed, and handed to the case's own answer.
import { createServer, type IncomingHttpHeaders, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export interface PeerRequest {
  // The address path without its query.
  path: string;
  headers: IncomingHttpHeaders;
  // The parsed body; {} when it is empty or unreadable.
  body: Record<string, unknown>;
}

export interface FakePeer {
  url: string;
  close(): Promise<void>;
}

export async function startFakePeer(answer: (r: PeerRequest, res: ServerResponse) => void): Promise<FakePeer> {
  const server = createServer((req, res) => {
    let text = "";
    req.on("data", (c) => (text += c));
    req.on("end", () => {
      let body: Record<string, unknown> = {};
      try {
        body = JSON.parse(text || "{}");
      } catch {
        // answered as empty
      }
      answer({ path: (req.url ?? "").split("?")[0], headers: req.headers, body }, res);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", () => resolve()));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

export function replyJson(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}) {
  res.writeHead(status, { "Content-Type": "application/json", ...headers });
  res.end(JSON.stringify(body));
}

// The Messages service: a request's model, the last message's text and the system
// prompt, as text even when sent as blocks.
export interface ModelRequest {
  model?: string;
  stream: boolean;
  question: string;
  system: string;
}

const asText = (v: unknown) => (typeof v === "string" ? v : JSON.stringify(v ?? ""));

export function startFakeModel(answer: (r: ModelRequest, res: ServerResponse) => void): Promise<FakePeer> {
  return startFakePeer(({ body }, res) => {
    const messages = body.messages as { content?: unknown }[] | undefined;
    const model = typeof body.model === "string" ? body.model : undefined;
    answer({ model, stream: body.stream === true, question: asText(messages?.at(-1)?.content), system: asText(body.system) }, res);
  });
}

// A whole (not streamed) reply carrying one text block.
export function replyWhole(res: ServerResponse, model: string | undefined, text: string, usage: { input_tokens: number; output_tokens: number }) {
  replyJson(res, 200, { id: "msg_1", type: "message", role: "assistant", model, content: [{ type: "text", text }], stop_reason: "end_turn", usage });
}

// The bank-link proxy's linking paths: link tokens numbered from 1, each with its hosted
// page `hosted` + number; the session status the case last set; the exchange of a
// bank's public token for its access token. Undefined for every other path.
export interface LinkableBank {
  itemId: string;
  accessToken: string;
  publicToken: string;
}
export interface LinkState {
  session: unknown;
  tokens: number;
}
export function linkReply(path: string, body: Record<string, unknown>, banks: LinkableBank[], state: LinkState, hosted: string): { status: number; body: unknown } | undefined {
  switch (path) {
    case "/link/token/create":
      state.tokens++;
      return { status: 200, body: { link_token: `link-sandbox-${state.tokens}`, expiration: "2026-03-15T20:00:00Z", hosted_link_url: `${hosted}${state.tokens}` } };
    case "/link/token/get":
      return { status: 200, body: state.session };
    case "/item/public_token/exchange": {
      const b = banks.find((x) => x.publicToken === body.public_token);
      return b ? { status: 200, body: { access_token: b.accessToken, item_id: b.itemId } } : { status: 400, body: { error_type: "INVALID_INPUT", error_code: "INVALID_PUBLIC_TOKEN" } };
    }
  }
  return undefined;
}
