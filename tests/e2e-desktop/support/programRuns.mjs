// One test file's runs of the real program against one cloud: every program started and every
// folder made is ended and removed after the file.
import { rmSync } from "node:fs";
import { after, before } from "node:test";
import { startCloud } from "./cloud.mjs";
import { signIn } from "./signIn.mjs";
import { openRecordingView, syntheticInput } from "./takes.mjs";
import { freshDirs, launch } from "./webdriver.mjs";

export function programRuns() {
  let cloud = null;
  const apps = [];
  const folders = [];
  before(async () => {
    cloud = await startCloud();
  });
  after(async () => {
    for (const app of apps) await app.close();
    await cloud?.stop();
    for (const dirs of folders)
      rmSync(dirs.root, { recursive: true, force: true });
  });
  const runs = {
    get cloud() {
      return cloud;
    },
    freshFolders() {
      const dirs = freshDirs();
      folders.push(dirs);
      return dirs;
    },
    /** The program on `dirs` with the synthetic input (and `env`). */
    async start(dirs, env = syntheticInput) {
      const app = await launch({ dirs, env });
      apps.push(app);
      return app;
    },
    /** Ends a program this file started, whether or not it is still running. */
    async end(app) {
      await app.close();
      apps.splice(apps.indexOf(app), 1);
    },
    async stopCloud() {
      await cloud.stop();
      cloud = null;
    },
    /** Fresh folders, the program signed in as `phone` (and `env`), in the recording view. */
    async recording(phone, env = syntheticInput) {
      const dirs = runs.freshFolders();
      const app = await runs.start(dirs, env);
      await signIn(app.session, cloud, phone);
      await openRecordingView(app.session);
      return { dirs, app, s: app.session };
    },
  };
  return runs;
}
