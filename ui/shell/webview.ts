import { invoke } from './core';

export function setZoom(value: number): Promise<void> {
  return invoke('plugin:webview|set_webview_zoom', { label: 'main', value });
}
