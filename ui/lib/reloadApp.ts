/**
 * Loads the page's root address again, without a fragment: the page starts anew and the back end then
 * opens the start view chosen in the settings.
 */
export function reloadApp(location: Pick<Location, 'assign'> = window.location): void {
  location.assign('/');
}
