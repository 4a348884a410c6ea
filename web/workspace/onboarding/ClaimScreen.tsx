// The account: a sign-up for a new user, a profile save for one already signed in.
import { useRef, useState } from 'react';
import { Lock } from 'lucide-react';
import { useAuthStore } from '../../core/stores';
import type { ScreenProps } from './OnboardingJourney';
import { ChoiceButton } from './frame';
import { doctorFirst, formatMinutesSeconds, isValidEmail, isValidPassword, onboardingProfile, REGIONS, reportTimeOf } from './journeyState';
import { errorText } from '../../core/lib';

export function ClaimScreen({ ctx, update, next, onLogIn }: ScreenProps & { onLogIn(): void }) {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const user = useAuthStore((s) => s.user);
  const signup = useAuthStore((s) => s.signup);
  const updateProfile = useAuthStore((s) => s.updateProfile);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [regionPressed, setRegionPressed] = useState(false);
  // A sign-up signs the user in half-way through; the screen stays the sign-up's until it ends.
  const signingUp = useRef(false);
  const signedIn = isAuthenticated && !signingUp.current;

  const first = doctorFirst(ctx.name);
  const best = formatMinutesSeconds(reportTimeOf(ctx));
  const name = ctx.name.trim();
  // Signed in, the stored region stands until a region button is pressed here.
  const marked = signedIn && !regionPressed ? user?.region : ctx.region || 'EU';
  const canSubmit = !busy && (signedIn || (isValidEmail(email) && isValidPassword(password)));

  async function submit() {
    if (!canSubmit) return;
    setBusy(true);
    setError(null);
    const profile = onboardingProfile(ctx);
    if (!signedIn) {
      signingUp.current = true;
      try {
        await signup({
          name: name || 'Doctor',
          email: email.trim(),
          password,
          specialization: ctx.spec || 'General radiology',
          region: ctx.region || 'EU',
        });
      } catch (err) {
        signingUp.current = false;
        setBusy(false);
        setError(errorText(err, '') || "Couldn't create your account. Please try again.");
        return;
      }
      try {
        await updateProfile({ onboarding: profile });
      } catch (err) {
        console.error('Failed to save onboarding prefs:', err);
      }
      signingUp.current = false;
      setPassword('');
      setBusy(false);
      next();
      return;
    }
    try {
      await updateProfile({
        name: name || user?.name || '',
        specialization: ctx.spec || user?.specialization || '',
        onboarding: profile,
        ...(regionPressed ? { region: ctx.region } : {}),
      });
    } catch (err) {
      setBusy(false);
      setError(errorText(err, '') || "Couldn't save. Please try again.");
      return;
    }
    setBusy(false);
    next();
  }

  return (
    <div className="j-screen" style={{ justifyContent: 'safe center', paddingTop: 112 }}>
      <form
        className="flex w-full max-w-md flex-col items-stretch text-left"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <h1 className="j-h text-center" style={{ fontSize: 36 }}>
          {signedIn ? `Keep your status, Dr. ${first}.` : `Claim your spot, Dr. ${first}.`}
        </h1>
        <p className="j-sub text-center">
          {signedIn ? `Save your setup and your new best of ${best} to keep going.` : `Create your account to save your setup and your new best of ${best}.`}
        </p>
        <div className="mt-8 space-y-2">
          <LockedRow label="Name" value={name ? `Dr. ${name}` : '—'} />
          <LockedRow label="Specialization" value={ctx.spec || 'General radiology'} />
          {signedIn && <LockedRow label="Signed in as" value={user?.email ?? ''} />}
        </div>
        {!signedIn && (
          <div className="mt-4 space-y-3">
            <CredentialField label="Email" type="email" autoComplete="email" placeholder="you@hospital.org" value={email} onChange={setEmail} />
            <CredentialField label="Password" type="password" autoComplete="new-password" placeholder="At least 6 characters" value={password} onChange={setPassword} />
          </div>
        )}
        <div className="mt-4">
          <div className="text-sm text-white/60">Region</div>
          <div className="mt-1 flex gap-2" role="radiogroup" aria-label="Region">
            {REGIONS.map((r) => (
              <ChoiceButton
                key={r}
                checked={marked === r}
                className="rounded-lg border px-4 py-2"
                onClick={() => {
                  setRegionPressed(true);
                  update({ region: r });
                }}
              >
                {r}
              </ChoiceButton>
            ))}
          </div>
          <p className="mt-1 text-xs text-white/50">Your data stays in your region.</p>
        </div>
        {error && (
          <p className="mt-4 text-sm text-red-400" role="alert">
            {error}
          </p>
        )}
        <button type="submit" className="j-btn lg full mt-4" disabled={!canSubmit}>
          {busy ? (signedIn ? 'Saving…' : 'Creating account…') : signedIn ? 'Save & continue' : 'Create account'}
        </button>
        {!signedIn && (
          <p className="mt-3 text-center text-sm text-white/60">
            Already have an account?{' '}
            <button type="button" className="j-textlink" onClick={onLogIn}>
              Log in
            </button>
          </p>
        )}
      </form>
    </div>
  );
}

function LockedRow({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex items-center justify-between rounded-lg border border-white/10 bg-white/5 px-3 py-2">
      <span className="text-sm text-white/60">{label}</span>
      <span className="flex items-center gap-2">
        {value}
        <Lock className="h-3 w-3 text-white/40" />
      </span>
    </div>
  );
}

function CredentialField({ label, type, autoComplete, placeholder, value, onChange }: { label: string; type: string; autoComplete: string; placeholder: string; value: string; onChange(value: string): void }) {
  return (
    <label className="block text-sm text-white/60">
      {label}
      <input
        type={type}
        autoComplete={autoComplete}
        className="mt-1 block w-full rounded-lg border border-white/15 bg-white/5 px-3 py-2 text-white"
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );
}
