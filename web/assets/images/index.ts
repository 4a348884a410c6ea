// The product's images live in web/public/assets/ and are served unhashed at these
// paths; their SVG sources are in ./src (rendered by ./build.mjs).
export const logoUrl = '/assets/logo.png';
export const hipaaBadgeUrl = '/assets/hipaa-badge.png';
export const pageIconUrl = '/quorel.svg';
