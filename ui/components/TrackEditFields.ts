// The rules of the track edit form: its state built from a track, and how each field's text becomes a
// value of the track record.
import type { TrackEditFields } from '../stores/LibraryAPI';
import type { Track } from '../types/backend';

export type { TrackEditFields };

/** The largest values the record's number fields hold (year: 16 bits; track and disk: 32 bits). */
export const MAX_YEAR = 65_535;
export const MAX_TRACK_NUMBER = 4_294_967_295;

export type NumberFieldName = 'year' | 'track_no' | 'track_of' | 'disk_no' | 'disk_of';
export const NUMBER_FIELDS: readonly NumberFieldName[] = ['year', 'track_no', 'track_of', 'disk_no', 'disk_of'];

/** The texts of the number inputs while they are edited, so that a field can be emptied and retyped. */
export type NumberDrafts = Record<NumberFieldName, string>;

export function maxOf(field: NumberFieldName): number {
  return field === 'year' ? MAX_YEAR : MAX_TRACK_NUMBER;
}

export function initialTrackEditFields(track: Track): TrackEditFields {
  return {
    title: track.title ?? '',
    album: track.album ?? '',
    album_artist: track.album_artist ?? '',
    artists: [...track.artists],
    genres: [...track.genres],
    year: track.year ?? null,
    track_no: track.track_no ?? null,
    track_of: track.track_of ?? null,
    disk_no: track.disk_no ?? null,
    disk_of: track.disk_of ?? null,
    is_compilation: track.is_compilation,
  };
}

/** What the number inputs show at first: the year as a number (0 when there is none), the others empty when absent. */
export function initialNumberDrafts(track: Track): NumberDrafts {
  const text = (value: number | null) => (value === null ? '' : String(value));
  return {
    year: String(track.year ?? 0),
    track_no: text(track.track_no),
    track_of: text(track.track_of),
    disk_no: text(track.disk_no),
    disk_of: text(track.disk_of),
  };
}

/** Artists and genres: split at every comma, nothing trimmed, empty pieces kept. */
export function splitList(text: string): string[] {
  return text.split(',');
}

export function joinList(list: readonly string[]): string {
  return list.join(',');
}

/**
 * A number input's text as a record value: the empty text gives no value (an emptied year stores no
 * year rather than the year 0); a track or disk number of 0 gives no value too; anything else the
 * number it reads as.
 */
export function numberFieldValue(field: NumberFieldName, text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  if (field !== 'year' && value === 0) return null;
  return value;
}

/** True when the text is empty or a whole number from 0 to what the field's record type holds. */
export function isValidNumberText(field: NumberFieldName, text: string): boolean {
  if (text.trim() === '') return true;
  const value = Number(text);
  return Number.isInteger(value) && value >= 0 && value <= maxOf(field);
}

/** The first number field whose text the record cannot hold, or null when all fit. */
export function firstInvalidNumberField(drafts: NumberDrafts): NumberFieldName | null {
  return NUMBER_FIELDS.find((field) => !isValidNumberText(field, drafts[field])) ?? null;
}
