// The product's images live in web/public/assets/ and are served unhashed at these
// paths; their SVG sources are in ./src (rendered by ./build.mjs).
export const logoUrl = '/assets/logo.png';
/** Renditions for the logo where it is shown at most 40 px high (the full size stays the fallback). */
export const logoSrcSet = '/assets/logo-40.png 1x, /assets/logo-80.png 2x';
export const hipaaBadgeUrl = '/assets/hipaa-badge.png';
/** Renditions for the badge where it is shown 48 px high. */
export const hipaaBadgeSrcSet = '/assets/hipaa-badge-48.png 1x, /assets/hipaa-badge-96.png 2x';
export const pageIconUrl = '/quorel.svg';
