// Another signed-in device of an account, talking to lumaro-cloud directly: it uploads song files
// and pushes records, which the page under test then pulls.
import { createHash } from "node:crypto";

const HEADERS = {
  "X-Device-Id": "web-other-device",
  "X-Platform": "web",
  "X-App-Version": "0.2.22",
};

async function envelopeOf(response) {
  const envelope = await response.json();
  if (envelope.code !== 0) throw new Error(JSON.stringify(envelope));
  return envelope.data;
}

/** Signs `phone` in as a second device; the sign-in code comes from the service's outbox. */
export async function signInOtherDevice(cloud, phone) {
  let token = null;
  const call = async (path, body) => {
    const headers = { ...HEADERS, "Content-Type": "application/json" };
    if (token) headers.Authorization = "Bearer " + token;
    const response = await fetch(cloud.origin + "/v1" + path, {
      method: "POST",
      headers,
      body: JSON.stringify(body),
    });
    return envelopeOf(response);
  };
  await call("/auth/sms/send", { phone });
  ({ access_token: token } = await call("/auth/sms/login", {
    phone,
    code: await cloud.signInCode(phone),
    device_uid: HEADERS["X-Device-Id"],
    platform: "web",
    device_name: "test",
  }));

  let opSeq = 0;
  const device = {
    call,
    /** A GET request of the service's interface, signed in as this device. */
    async get(path) {
      const response = await fetch(cloud.origin + "/v1" + path, {
        headers: { ...HEADERS, Authorization: "Bearer " + token },
      });
      return envelopeOf(response);
    },
    /** Stores `bytes` as a cloud file and returns its key. */
    async upload(name, bytes, mime = "audio/wav") {
      const hash = createHash("sha256").update(bytes).digest("hex");
      const { file, upload_url } = await call("/files/prepare", {
        file_name: name,
        hash,
        size: bytes.length,
        mime_type: mime,
        kind: "audio",
      });
      if (upload_url) {
        await envelopeOf(
          await fetch(cloud.origin + upload_url, {
            method: "POST",
            headers: {
              ...HEADERS,
              "Content-Type": "application/octet-stream",
              Authorization: "Bearer " + token,
            },
            body: bytes,
          }),
        );
      }
      return file.id;
    },
    /** Pushes "create" operations for `records` of `entityType`. */
    async create(entityType, records) {
      const ops = records.map((payload) => ({
        op_id: `op-${Date.now()}-${++opSeq}`,
        entity_type: entityType,
        entity_id: payload.id,
        op_type: "create",
        base_version: null,
        payload,
      }));
      return call("/sync/push", { cursor: 0, ops });
    },
    /** A playlist and its songs, each song a cloud file of the given WAV bytes. */
    async createPlaylist(playlist, songs = []) {
      const now = Date.now();
      await device.create("playlist", [
        {
          sort_order: 0,
          loop_mode: "sequence",
          p1_mode: 0,
          locked: 0,
          version: 1,
          created_at: now,
          updated_at: now,
          ...playlist,
        },
      ]);
      const records = [];
      for (const [index, { wav, ...fields }] of songs.entries()) {
        records.push({
          playlist_id: playlist.id,
          artist: null,
          album: null,
          sort_order: index,
          source: "cloud",
          fade_in_ms: 0,
          fade_out_ms: 0,
          play_mode: "sequence",
          gain_db: 0,
          format: "wav",
          cloud_key: await device.upload(`${fields.id}.wav`, wav),
          version: 1,
          created_at: now,
          updated_at: now,
          ...fields,
        });
      }
      if (records.length > 0) await device.create("song", records);
    },
  };
  return device;
}
