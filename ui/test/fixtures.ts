import type { Config, Track } from '../types/backend';

export function makeConfig(overrides: Partial<Config> = {}): Config {
  return {
    language: 'en',
    theme: '__system',
    ui_accent_color: null,
    audio_volume: 1,
    audio_playback_rate: 1,
    audio_follow_playing_track: false,
    audio_muted: false,
    audio_shuffle: false,
    audio_repeat: 'None',
    audio_stream_server: false,
    default_view: 'Library',
    library_sort_by: 'Artist',
    library_sort_order: 'Asc',
    library_folders: [],
    library_autorefresh: false,
    sleepblocker: false,
    auto_update_checker: true,
    notifications: false,
    track_view_density: 'normal',
    wayland_compat: false,
    menu_bar_visible: false,
    ...overrides,
  };
}

export function makeTrack(overrides: Partial<Track> = {}): Track {
  return {
    id: 'a1b2c3',
    path: '/music/a.mp3',
    title: 'A',
    album: 'Album',
    album_artist: 'Artist',
    artists: ['Artist'],
    genres: [],
    year: null,
    duration: 60,
    track_no: null,
    track_of: null,
    disk_no: null,
    disk_of: null,
    is_compilation: false,
    ...overrides,
  };
}
