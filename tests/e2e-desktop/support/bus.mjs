// A private session bus and the stand-in services the desktop tests put on it.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";

/** Starts a program and resolves once it printed a first line, with that line. */
export function startPrinting(command, args, env) {
  const child = spawn(command, args, {
    env,
    stdio: ["ignore", "pipe", "inherit"],
  });
  const line = new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.slice(0, text.indexOf("\n")));
    });
    child.on("exit", (code) =>
      reject(new Error(`${command} ended (${code}) before it was ready`)),
    );
  });
  return { child, line };
}

/** A session bus of our own, with nothing that the bus itself could start. */
export async function privateBus(dir) {
  const config = join(dir, "bus.conf");
  writeFileSync(
    config,
    `<busconfig><type>session</type><listen>unix:tmpdir=${dir}</listen>` +
      `<policy context="default"><allow send_destination="*" eavesdrop="true"/>` +
      `<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  const bus = startPrinting("dbus-daemon", [
    `--config-file=${config}`,
    "--nofork",
    "--print-address=1",
  ]);
  return { child: bus.child, address: await bus.line };
}
