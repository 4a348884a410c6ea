// The window's one identity app and auth instance, built from the deployment settings.
import { initializeApp } from 'firebase/app';
import {
  browserLocalPersistence,
  connectAuthEmulator,
  createUserWithEmailAndPassword,
  deleteUser,
  indexedDBLocalPersistence,
  initializeAuth,
  signInWithEmailAndPassword,
  signOut,
  type User as FirebaseUser,
} from 'firebase/auth';
import { config } from '../config';
import { connectTokenSource } from '../services/tokenSource';
import type { IdentityAccount, IdentityOps } from './createAuthService';

const identityApp = initializeApp({ ...config.firebase });

// E-mail and password only: no pop-up or redirect resolver, so nothing is loaded from the
// identity vendor's domain. The SDK restores its own sign-in state from the page's storage.
export const identityAuth = initializeAuth(identityApp, {
  persistence: [indexedDBLocalPersistence, browserLocalPersistence],
});

if (config.firebaseAuthEmulatorUrl) {
  connectAuthEmulator(identityAuth, config.firebaseAuthEmulatorUrl, { disableWarnings: true });
}

connectTokenSource(() => identityAuth.currentUser);

export const firebaseIdentity: IdentityOps = {
  signIn: async (email, password) => (await signInWithEmailAndPassword(identityAuth, email, password)).user,
  signUp: async (email, password) => (await createUserWithEmailAndPassword(identityAuth, email, password)).user,
  signOut: () => signOut(identityAuth),
  deleteAccount: (account: IdentityAccount) => deleteUser(account as FirebaseUser),
};
