import { invoke } from './core';

/** The levels of the shell's log facility. */
export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

/** Sends one line to the shell's log (standard output, the web view's console and the log file). */
export function log(level: LogLevel, message: string, location?: string): Promise<void> {
  return invoke('plugin:log|log', { level, message, location: location ?? null });
}

/** A line the back end logged, as the event `log://log` carries it. */
export type LogRecord = { level: LogLevel; message: string };
export const LOG_EVENT = 'log://log';
