// Writing the theme and the accent colour on the page's root element.
import { getTheme } from './themes';

/** Sets the theme's custom properties inline on the root element, in order. Saves nothing. */
export function applyTheme(id: string, root: HTMLElement = document.documentElement): void {
  const theme = getTheme(id);
  for (const [name, value] of Object.entries(theme.variables)) root.style.setProperty(name, value);
}

/** Sets `--main-color` inline on the root element. Saves nothing. */
export function applyMainColor(color: string, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--main-color', color);
}
