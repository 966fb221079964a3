// Requests to the shell for the menu bar, the window, the start page and the sleep blocker. Each is
// one command; a failure rejects with the back end's text. The commands that store a setting themselves
// run in turn with the page's settings writes (ConfigBridge.inTurn).
import { invoke } from '../shell/core';
import type { DefaultView } from '../types/backend';
import ConfigBridge from './ConfigBridge';

const AppAPI = {
  async showMenu(): Promise<void> {
    await ConfigBridge.inTurn(() => invoke('plugin:app-menu|show'));
  },

  async hideMenu(): Promise<void> {
    await ConfigBridge.inTurn(() => invoke('plugin:app-menu|hide'));
  },

  /** Shows the main window, created hidden, with its menu bar as `menu_bar_visible` says. */
  async showWindow(): Promise<void> {
    await invoke('plugin:app-menu|show_window');
  },

  /** The view later page loads open on. */
  async setDefaultView(view: DefaultView): Promise<void> {
    await ConfigBridge.inTurn(() => invoke('plugin:default-view|set', { defaultView: view }));
  },

  async toggleSleepBlocker(value: boolean): Promise<void> {
    await ConfigBridge.inTurn(() => invoke(value === true ? 'plugin:sleepblocker|enable' : 'plugin:sleepblocker|disable'));
  },

  /** Read by the back end at its next start. */
  async toggleWaylandCompat(value: boolean): Promise<void> {
    await ConfigBridge.set('wayland_compat', value);
  },
};

export default AppAPI;
