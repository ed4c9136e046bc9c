// Service origins compiled into the page by the web build (vite.config.ts reads
// the same build settings as the native side).
declare const __TT_ACCOUNT_ORIGIN__: string;
declare const __TT_API_ORIGIN__: string;
declare const __TT_SITE_ORIGIN__: string;

export const accountOrigin: string = __TT_ACCOUNT_ORIGIN__;
export const apiOrigin: string = __TT_API_ORIGIN__;
export const siteOrigin: string = __TT_SITE_ORIGIN__;
