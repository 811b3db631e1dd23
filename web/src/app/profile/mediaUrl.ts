// The cloud returns media addresses relative to its origin; the page needs them absolute.
import { API_ORIGIN } from "../../api/config";

export function resolveMediaUrl(
  address: string | null | undefined,
  origin = API_ORIGIN,
): string | null {
  if (!address) return null;
  if (address.startsWith("http://") || address.startsWith("https://")) return address;
  return origin + address;
}
