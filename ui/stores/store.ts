// State shared by the header, the footer and the views. `LibraryAPI` alone writes it.
import { create } from 'zustand';

export type TracksStatus = {
  /** Tracks in the list on screen after filtering. */
  count: number;
  /** Sum of their durations, in seconds. */
  duration: number;
};

export type LibraryUIState = {
  /** The search field's text exactly as typed. */
  search: string;
  /** A scan started by the page is running. */
  refreshing: boolean;
  /** The last scan progress received. */
  refresh: { current: number; total: number };
  /** What the footer reports about the list on screen. */
  tracksStatus: TracksStatus | null;
};

export const INITIAL_LIBRARY_UI_STATE: LibraryUIState = {
  search: '',
  refreshing: false,
  refresh: { current: 0, total: 0 },
  tracksStatus: null,
};

/**
 * Read with a selector (`useLibraryUIStore((s) => s.search)`); a component redraws when the selected
 * value changes by identity. Written with `useLibraryUIStore.setState(partial)`, merged field by field.
 */
export const useLibraryUIStore = create<LibraryUIState>()(() => ({ ...INITIAL_LIBRARY_UI_STATE }));
