// The query client and the two cached queries: every track of the library, and the settings record.
import { QueryClient, queryOptions } from '@tanstack/react-query';
import type { Config } from '../types/backend';
import ConfigBridge from './ConfigBridge';
import DatabaseBridge from './DatabaseBridge';

// There is no network here: a query must never wait for one ('always'), and nothing the page cached
// is dropped while unused.
export const queryClient = new QueryClient({
  defaultOptions: {
    queries: { networkMode: 'always', gcTime: Infinity },
    mutations: { networkMode: 'always' },
  },
});

export const ALL_TRACKS_KEY = ['all_tracks'] as const;
export const CONFIG_KEY = ['config'] as const;

export const allTracksQuery = queryOptions({
  queryKey: ALL_TRACKS_KEY,
  queryFn: () => DatabaseBridge.getAllTracks(),
  staleTime: Infinity,
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
});

// Taken once, when the page's script loads: fresh for ever, so nothing asks the back end for the
// record until a refresh marks it out of date.
const startupConfig: Config | undefined = typeof window === 'undefined' ? undefined : window.__PELLORY_INITIAL_CONFIG;

export const configQuery = queryOptions({
  queryKey: CONFIG_KEY,
  queryFn: () => ConfigBridge.getAll(),
  initialData: startupConfig,
  staleTime: Infinity,
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
});
