// The maker's constants, read from the one place the whole program takes them from.
import context from '../../app/context.json';

/** The maker's web site: "report an issue" and the update check lead there. */
export const MAKER_WEB_ORIGIN: string = context.maker.web_origin;

/** The development server's host name (its page has a port; the program's own page has none). */
export const DEVELOPMENT_HOST_NAME: string = new URL(context.dev_url).hostname;
