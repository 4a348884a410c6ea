// Where start-up and every later change of sign-in state or route send the window. Every move
// replaces the history entry.

export interface NavigationFacts {
  path: string;
  signedIn: boolean;
  onboardingCompleted: boolean;
  hasAccount: boolean;
}

/** The route to move to, or null to stay. */
export function navigationTarget({ path, signedIn, onboardingCompleted, hasAccount }: NavigationFacts): string | null {
  const entry = hasAccount ? '/auth' : '/onboarding';
  let target: string | null = null;
  if (path === '/floater') return null;
  if (path === '/auth') {
    if (signedIn) target = onboardingCompleted ? '/' : '/onboarding';
  } else if (path === '/onboarding') {
    if (!signedIn && hasAccount) target = '/auth';
    else if (signedIn && onboardingCompleted) target = '/';
  } else if (!signedIn) {
    target = entry;
  } else if (!onboardingCompleted) {
    target = '/onboarding';
  }
  return target === path ? null : target;
}

export function defaultRouteForRole(role: string | null | undefined): string {
  return role === 'qc_reviewer' ? '/qc-dashboard' : '/';
}
