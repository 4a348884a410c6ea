// Where the API client gets identity tokens. The sign-in module connects the identity SDK's
// current user here; until then there is no current user and the stored token is used.

export interface IdentityUser {
  getIdToken(forceRefresh?: boolean): Promise<string>;
}

let currentUserOf: () => IdentityUser | null = () => null;

/** Connect the identity handle, e.g. connectTokenSource(() => auth.currentUser). */
export function connectTokenSource(getter: () => IdentityUser | null): void {
  currentUserOf = getter;
}

export function currentIdentityUser(): IdentityUser | null {
  return currentUserOf();
}

export async function getIdToken(forceRefresh = false): Promise<string | null> {
  const user = currentIdentityUser();
  return user ? user.getIdToken(forceRefresh) : null;
}
