// The local-only attachments of an event, kept whole in the local database.
import { localdb, uid } from "../../data/localdb";
import type { Attachment } from "../../data/records";

/** The event's attachments, newest first. */
export async function listAttachments(eventId: string): Promise<Attachment[]> {
  const rows = await localdb.attachments.where("event_id").equals(eventId).toArray();
  return rows.sort((a, b) => b.created_at - a.created_at);
}

export async function addAttachment(eventId: string, file: File): Promise<void> {
  await localdb.attachments.put({
    id: uid(),
    event_id: eventId,
    name: file.name,
    mime: file.type || "application/octet-stream",
    size: file.size,
    blob: file,
    created_at: Date.now(),
  });
}

export async function deleteAttachment(id: string): Promise<void> {
  await localdb.attachments.delete(id);
}
