// A real lumaro-cloud and the real program, with a playlist that another device of the account
// pushed first, so the program receives it by synchronisation after signing in.
import { signInOtherDevice } from "../../e2e-browser/support/otherDevice.mjs";
import { monoWav16 } from "../../e2e-browser/support/wav.mjs";
import { startCloud } from "./cloud.mjs";
import { launch } from "./webdriver.mjs";

const RATE = 8000;

/** A song of eight seconds of a 440 Hz tone, as the other device uploads it. */
export function toneSong(id, title) {
  return {
    id,
    title,
    artist: "乐队",
    duration_ms: 8000,
    wav: monoWav16(RATE, RATE * 8, (i) =>
      Math.round(9000 * Math.sin((2 * Math.PI * 440 * i) / RATE)),
    ),
  };
}

export async function startWithPushedPlaylist(phone, playlist, songs) {
  const cloud = await startCloud();
  try {
    const other = await signInOtherDevice(cloud, phone);
    await other.createPlaylist(playlist, songs);
    return { cloud, app: await launch() };
  } catch (error) {
    await cloud.stop();
    throw error;
  }
}
