// The built `orbel` tool's panel command: the real processor and editor bridge, headless, for
// pages that talk to the plug-in itself rather than to a recording stand-in.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repositoryRoot = fileURLToPath(new URL("../../../", import.meta.url));
export const buildDir = path.resolve(repositoryRoot, process.env.ORBEL_BUILD_DIR || "build");
export const orbelPath = path.join(buildDir, "tools", "orbel");
export const orbelMissing = existsSync(orbelPath)
    ? false
    : `no orbel tool at ${orbelPath}: build the orbel target or point ORBEL_BUILD_DIR at a build folder`;

// The machine is slow and shared: every wait polls up to this long before it gives up.
export const patienceMs = 30000;

export async function waitFor(what, probe, timeoutMs = patienceMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const result = await probe();
        if (result)
            return result;
        if (Date.now() > deadline)
            throw new Error(`gave up after ${timeoutMs} ms waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

// Starts `orbel panel` (with any further options) with home as its HOME and resolves with the
// panel address it prints first.
export function startOrbelPanel(home, options = []) {
    const child = spawn(orbelPath, ["panel", ...options], { env: { ...process.env, HOME: home }, stdio: ["ignore", "pipe", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => { stderr += chunk; });
    const url = new Promise((resolve, reject) => {
        let stdout = "";
        child.stdout.on("data", (chunk) => {
            stdout += chunk;
            const end = stdout.indexOf("\n");
            if (end >= 0)
                resolve(stdout.slice(0, end).trim());
        });
        child.on("exit", (code, signal) => reject(new Error(`orbel panel ended (${code ?? signal}) before printing its address: ${stderr}`)));
        setTimeout(() => reject(new Error(`orbel panel printed no address within ${patienceMs} ms: ${stderr}`)), patienceMs).unref();
    });
    return { child, url };
}

export async function stopOrbelPanel(child) {
    if (child.exitCode !== null || child.signalCode !== null)
        return;
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    await exited;
    clearTimeout(timer);
}

// Every event frame that crosses the bridge socket, both ways, in order.
export function recordBridgeFrames(page) {
    const frames = [];
    page.on("websocket", (socket) => {
        const record = (direction) => (frame) => {
            const { event, payload } = JSON.parse(frame.payload);
            frames.push({ direction, event, payload });
        };
        socket.on("framereceived", record("toPage"));
        socket.on("framesent", record("toPlugin"));
    });
    return {
        mark: () => frames.length,
        received: (event, since = 0) => frames.slice(since).filter((f) => f.direction === "toPage" && f.event === event).map((f) => f.payload),
        sent: (event, since = 0) => frames.slice(since).filter((f) => f.direction === "toPlugin" && f.event === event).map((f) => f.payload),
    };
}

// An event to the plug-in straight through the page's bridge, as if the page had sent it.
export const emitToPlugin = (page, event, payload) =>
    page.evaluate(([name, body]) => window.__JUCE__.backend.emitEvent(name, body), [event, payload]);
