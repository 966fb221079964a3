// The page's three log operations and the forwarding of the back end's log lines to the console.
import { log, LOG_EVENT, LogLevel, type LogRecord } from '../shell/log';
import { listen, type UnlistenFn } from '../shell/event';

/**
 * Where in the page's script the logging call was made: "function@file:line:column".
 * Reads the first stack frame outside this module; both the WebKit form ("fn@file:1:2") and the V8
 * form ("at fn (file:1:2)") are understood.
 */
export function callerLocation(stack: string | undefined, skip: number): string | undefined {
  if (!stack) return undefined;
  const frames = stack
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line && line !== 'Error' && !line.startsWith('Error:'));
  const frame = frames[skip];
  if (!frame) return undefined;
  const v8 = /^at (?:(.*?) \()?(.*?):(\d+):(\d+)\)?$/.exec(frame);
  if (v8) return `${v8[1] ?? ''}@${v8[2]}:${v8[3]}:${v8[4]}`;
  const webkit = /^(.*?)@(.*):(\d+):(\d+)$/.exec(frame);
  if (webkit) return `${webkit[1]}@${webkit[2]}:${webkit[3]}:${webkit[4]}`;
  return frame;
}

function send(level: LogLevel, message: string): void {
  // frames: send, info/warn/error, the caller
  const location = callerLocation(new Error().stack, 2);
  log(level, message, location).catch(() => {
    // nobody waits for a log line, and a failed one has nowhere else to go
  });
}

export function info(message: string): void {
  send(LogLevel.Info, message);
}

export function warn(message: string): void {
  send(LogLevel.Warn, message);
}

export function error(message: string): void {
  send(LogLevel.Error, message);
}

// Terminal colour and cursor sequences that the back end's lines may carry.
// eslint-disable-next-line no-control-regex
const ANSI_SEQUENCE = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI_SEQUENCE, '');
}

/** Prints one back-end log line on the console with the method of its level. */
export function printRecord(record: LogRecord, target: Console = console): void {
  const message = stripAnsi(String(record.message));
  switch (record.level) {
    case LogLevel.Debug:
      target.debug(message);
      break;
    case LogLevel.Info:
      target.info(message);
      break;
    case LogLevel.Warn:
      target.warn(message);
      break;
    case LogLevel.Error:
      target.error(message);
      break;
    default:
      target.log(message);
  }
}

/** Prints every line the back end logs from now on on the web view's console. */
export function attachConsole(): Promise<UnlistenFn> {
  return listen<LogRecord>(LOG_EVENT, (event) => printRecord(event.payload));
}
