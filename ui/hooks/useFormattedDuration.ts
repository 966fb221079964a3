// The one clock-time form of a number of seconds: "mm:ss", or "hh:mm:ss" from one hour on.
import { useMemo } from 'react';

function twoDigits(value: number): string {
  return value < 10 ? `0${value}` : String(value);
}

export function formatDuration(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds)) return '00:00';
  const t = Math.trunc(seconds);
  const h = Math.trunc(t / 3600);
  const m = Math.trunc(t / 60) % 60;
  const s = t % 60;
  const minutesAndSeconds = `${twoDigits(m)}:${twoDigits(s)}`;
  return h > 0 ? `${twoDigits(h)}:${minutesAndSeconds}` : minutesAndSeconds;
}

/** `formatDuration` of the whole seconds, formatted again only when the whole-second value changes. */
export function useFormattedDuration(seconds: number | null | undefined): string {
  const whole = seconds === null || seconds === undefined ? null : Math.trunc(seconds);
  return useMemo(() => formatDuration(whole), [whole]);
}
