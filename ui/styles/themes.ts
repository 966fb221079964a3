// The two colour themes. Applying one writes its custom properties on the root element; every
// component's colours read them.
import { logAndNotify } from '../lib/toast';

export type ThemeId = 'light' | 'dark';

export type Theme = {
  _id: ThemeId;
  name: string;
  themeSource: ThemeId;
  variables: Record<string, string>;
};

export const DEFAULT_ACCENT_COLOR = '#459ce7';

const light: Theme = {
  _id: 'light',
  name: 'Light',
  themeSource: 'light',
  variables: {
    '--color-scheme': 'light',
    '--text': 'hsl(0, 0%, 20%)',
    '--text-muted': 'hsl(0, 0%, 33%)',
    '--text-interactive-bg': 'hsla(0, 0%, 0%, 0.08)',
    '--background': 'hsl(0, 0%, 100%)',
    '--faded-bg': 'hsla(0, 0%, 100%, 0.9)',
    '--border-color': 'hsl(0, 0%, 85%)',
    '--border-color-softer': 'hsl(0, 0%, 89%)',
    '--border-radius': '2px',
    '--header-color': 'hsl(0, 0%, 33%)',
    '--header-bg': 'hsl(0, 0%, 96%)',
    '--header-bg-softer': 'hsl(0, 0%, 98%)',
    '--footer-bg': 'hsl(0, 0%, 96%)',
    '--footer-nav-bg-color-active': 'hsl(0, 0%, 90%)',
    '--active-item-bg': 'hsl(0, 0%, 86%)',
    '--active-item-color': 'var(--text)',
    '--tracks-bg-even': 'hsl(0, 0%, 100%)',
    '--tracks-bg-odd': 'hsl(0, 0%, 96%)',
    '--tracks-header-bg': 'hsl(0, 0%, 100%)',
    '--tracks-header-color': 'hsl(0, 0%, 33%)',
    '--cover-bg': 'hsl(0, 0%, 96%)',
    '--success-color': 'hsl(120, 39%, 56%)',
    '--info-color': 'hsl(191, 64%, 59%)',
    '--warning-color': 'hsl(38, 86%, 62%)',
    '--danger-color': 'hsl(0, 66%, 56%)',
    '--toasts-bg': 'hsl(0, 0%, 100%)',
    '--progress-bg': 'hsl(0, 0%, 86%)',
    '--sidebar-bg': 'hsl(0, 0%, 96%)',
    '--sidebar-item-active-bg': 'hsl(0, 0%, 90%)',
    '--search-bg': 'hsl(0, 0%, 100%)',
    '--slider-bg': 'hsl(0, 0%, 85%)',
    '--queue-bg': 'hsl(0, 0%, 100%)',
    '--queue-header-bg': 'hsl(0, 0%, 96%)',
    '--checkbox-bg': 'hsl(0, 0%, 96%)',
    '--input-bg': 'hsl(0, 0%, 96%)',
    '--input-color': 'hsl(0, 0%, 20%)',
    '--button-bg': 'hsl(0, 0%, 95%)',
    '--button-border': 'hsla(0, 0%, 0%, 0.1)',
    '--button-color': 'hsl(0, 0%, 20%)',
  },
};

const dark: Theme = {
  _id: 'dark',
  name: 'Dark',
  themeSource: 'dark',
  variables: {
    '--color-scheme': 'dark',
    '--text': 'hsl(0, 0%, 94%)',
    '--text-muted': 'hsl(0, 0%, 75%)',
    '--text-interactive-bg': 'hsla(0, 0%, 100%, 0.08)',
    '--background': 'hsl(216, 0%, 9.5%)',
    '--faded-bg': 'hsla(0, 0%, 0%, 0.8)',
    '--border-color': 'hsl(216, 0%, 20%)',
    '--border-color-softer': 'hsl(216, 0%, 24%)',
    '--border-radius': '2px',
    '--header-color': 'hsl(0, 0%, 94%)',
    '--header-bg': 'hsl(216, 0%, 13%)',
    '--header-bg-softer': 'hsl(216, 0%, 16%)',
    '--footer-bg': 'hsl(216, 0%, 13%)',
    '--footer-nav-bg-color-active': 'hsl(216, 0%, 9.5%)',
    '--active-item-bg': 'hsl(216, 0%, 20%)',
    '--active-item-color': 'hsl(0, 0%, 94%)',
    '--tracks-bg-even': 'hsl(216, 0%, 9.5%)',
    '--tracks-bg-odd': 'hsl(216, 0%, 13%)',
    '--tracks-header-bg': 'hsl(216, 0%, 9.5%)',
    '--tracks-header-color': 'hsl(0, 0%, 94%)',
    '--cover-bg': 'hsl(216, 0%, 16%)',
    '--success-color': 'hsl(120, 39%, 56%)',
    '--info-color': 'hsl(191, 64%, 59%)',
    '--warning-color': 'hsl(38, 86%, 62%)',
    '--danger-color': 'hsl(0, 66%, 56%)',
    '--toasts-bg': 'hsl(216, 0%, 9.5%)',
    '--progress-bg': 'hsl(216, 0%, 8%)',
    '--sidebar-bg': 'hsl(216, 0%, 13%)',
    '--sidebar-item-active-bg': 'hsl(216, 0%, 9.5%)',
    '--search-bg': 'hsl(216, 0%, 9.5%)',
    '--slider-bg': 'hsl(216, 0%, 9.5%)',
    '--queue-bg': 'hsl(216, 0%, 9.5%)',
    '--queue-header-bg': 'hsl(216, 0%, 13%)',
    '--checkbox-bg': 'hsl(216, 0%, 17%)',
    '--input-bg': 'hsl(216, 0%, 15%)',
    '--input-color': 'hsl(0, 0%, 94%)',
    '--button-bg': 'hsl(216, 0%, 16%)',
    '--button-border': 'hsla(0, 0%, 100%, .1)',
    '--button-color': 'hsl(0, 0%, 94%)',
  },
};

/** Keyed by id, in the order the settings page lists them. */
export const THEMES: Readonly<Record<ThemeId, Theme>> = { light, dark };

/** The theme of that id; the light theme, with a reported failure, for any other id. */
export function getTheme(id: string): Theme {
  if (Object.hasOwn(THEMES, id)) return THEMES[id as ThemeId];
  logAndNotify(`Unknown theme "${id}", defaulting to "light"`);
  return light;
}
