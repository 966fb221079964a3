// Mouse and keyboard tests shared by the views.
import { DEVELOPMENT_HOST_NAME } from '../../lib/maker';

type ModifierEvent = { metaKey: boolean; ctrlKey: boolean; shiftKey: boolean };

const isMacOS = () => window.__PELLORY_PLATFORM === 'macos';

export const isLeftClick = (event: { button: number }) => event.button === 0;
export const isRightClick = (event: { button: number }) => event.button === 2;

/** Command on macOS, Control elsewhere. */
export const isModKey = (event: ModifierEvent) => (isMacOS() ? event.metaKey : event.ctrlKey);

/** Control on macOS, Meta elsewhere. */
export const isSecondaryModKey = (event: ModifierEvent) => (isMacOS() ? event.ctrlKey : event.metaKey);

export const hasNoModKey = (event: ModifierEvent) => !event.metaKey && !event.ctrlKey && !event.shiftKey;

export const preventDefaultHandler = (event: { preventDefault(): void }) => event.preventDefault();

/** The page is served by the development server instead of the program's own files. */
export function isDevelopmentHost(host: string = window.location.host): boolean {
  return host.startsWith(`${DEVELOPMENT_HOST_NAME}:`);
}

export const KEYBINDING_GUARDED_TAGS = ['textarea', 'input', 'select'];

/** A key press aimed at a text field, a text area or a select, which keep their own keys. */
export const isTypingTarget = (target: EventTarget | null) =>
  target instanceof Element && KEYBINDING_GUARDED_TAGS.includes(target.tagName.toLowerCase());
