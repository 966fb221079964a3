import { invoke } from './core';

export type NotificationOptions = {
  title: string;
  body?: string;
  icon?: string;
  silent?: boolean;
};

export function sendNotification(options: NotificationOptions): Promise<void> {
  return invoke('plugin:notification|notify', { options });
}
