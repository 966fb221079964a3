// A scripted back end for tests: answers commands by name and records every call.
import { setChannel } from '../shell/core';

export type Call = { cmd: string; args: Record<string, unknown> };
/** The reply to a command: a value, or a promise of one. */
export type Answer = (args: Record<string, unknown>) => unknown;

export class CommandError {
  constructor(readonly text: string) {}
}

export function fakeBackend(answers: Record<string, Answer> = {}) {
  const calls: Call[] = [];
  const handlers: Record<string, Answer> = { 'plugin:log|log': () => null, ...answers };
  setChannel(async (message) => {
    const { cmd, args } = JSON.parse(message) as Call;
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) return JSON.stringify({ ok: false, error: `Command ${cmd} not allowed by ACL` });
    try {
      const value = await handler(args);
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (err) {
      const text = err instanceof CommandError ? err.text : String(err);
      return JSON.stringify({ ok: false, error: text });
    }
  });
  return {
    calls,
    answer(cmd: string, handler: Answer) {
      handlers[cmd] = handler;
    },
    callsOf(cmd: string) {
      return calls.filter((c) => c.cmd === cmd);
    },
    /** The messages of the log lines sent, with their levels. */
    logLines() {
      return calls
        .filter((c) => c.cmd === 'plugin:log|log')
        .map((c) => ({ level: c.args.level as number, message: c.args.message as string }));
    },
  };
}
