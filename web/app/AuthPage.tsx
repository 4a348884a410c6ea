// The sign-in screen: the two forms on a translucent card over drifting colour patches.
import { forwardRef, useEffect, useState, type InputHTMLAttributes, type ReactNode } from 'react';
import { useForm, type UseFormRegisterReturn } from 'react-hook-form';
import { zodResolver } from '@hookform/resolvers/zod';
import { z } from 'zod';
import { Eye, EyeOff, LoaderCircle } from 'lucide-react';
import { Button } from '../core/components/Button';
import { Input } from '../core/components/Input';
import { Select } from '../core/components/Select';
import { useAuthStore } from '../core/stores/authStore';
import { useAppStore } from '../core/stores/appStore';
import { logoSrcSet, logoUrl } from '../assets/images';
import { mergeClassNames } from '../core/lib/mergeClassNames';
import { PATCHES, REACH, patchKeyframes } from './authBackdrop';
import { PATCH_GRADIENTS } from './backdropGradients';

// The patches' key frames, made once on first show (their gradients ship written out).
let keyframesText: string | null = null;
const keyframesOnce = () => (keyframesText ??= patchKeyframes());

/** Whether the window is shown and focused: the backdrop only moves while someone can see it. */
function useWindowActive(): boolean {
  const read = () => document.visibilityState === 'visible' && document.hasFocus();
  const [active, setActive] = useState(read);
  useEffect(() => {
    const update = () => setActive(read());
    window.addEventListener('focus', update);
    window.addEventListener('blur', update);
    document.addEventListener('visibilitychange', update);
    update();
    return () => {
      window.removeEventListener('focus', update);
      window.removeEventListener('blur', update);
      document.removeEventListener('visibilitychange', update);
    };
  }, []);
  return active;
}

/** How long the patches drift after the page shows before they come to rest. */
const BACKDROP_MOTION_MS = 5000;

/**
 * Whether the opening motion is over: after a few seconds, or at the first key or press. Every
 * frame of the motion is painted in software where there is no GPU, and on a loaded machine
 * that made typed keys arrive late.
 */
function useMotionOver(): boolean {
  const [over, setOver] = useState(false);
  useEffect(() => {
    if (over) return undefined;
    const end = () => setOver(true);
    const timer = window.setTimeout(end, BACKDROP_MOTION_MS);
    window.addEventListener('keydown', end, true);
    window.addEventListener('pointerdown', end, true);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener('keydown', end, true);
      window.removeEventListener('pointerdown', end, true);
    };
  }, [over]);
  return over;
}

function Backdrop({ dark }: { dark: boolean }) {
  const keyframes = keyframesOnce();
  const seen = useWindowActive();
  const over = useMotionOver();
  const active = seen && !over;
  return (
    <>
      <div
        aria-hidden="true"
        data-backdrop={active ? 'running' : 'paused'}
        className="pointer-events-none absolute inset-0 overflow-hidden"
        style={{ containerType: 'size' }}
      >
        <style>{keyframes}</style>
        {PATCHES.map((p, i) => (
          <div
            key={p.name}
            className="absolute"
            style={{
              top: -REACH,
              left: -REACH,
              width: p.size + 2 * REACH,
              height: p.size + 2 * REACH,
              opacity: dark ? p.dark : p.light,
              background: PATCH_GRADIENTS[i],
              animation: `${p.name} ${p.secs}s ease-in-out infinite`,
              animationPlayState: active ? 'running' : 'paused',
              willChange: 'transform',
            }}
          />
        ))}
      </div>
      <div
        aria-hidden="true"
        className="pointer-events-none absolute inset-0"
        style={{
          backgroundImage: 'radial-gradient(circle, currentColor 1px, transparent 1px)',
          backgroundSize: '40px 40px',
          opacity: dark ? 0.05 : 0.03,
        }}
      />
    </>
  );
}

function FieldError({ text }: { text?: string }) {
  return text ? <p className="mt-1 text-sm text-red-500">{text}</p> : null;
}

function FormError({ text }: { text: string | null }) {
  return text ? (
    <div role="alert" className="rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-600 dark:border-red-900 dark:bg-red-950/40 dark:text-red-400">
      {text}
    </div>
  ) : null;
}

/** A labelled form control with its validation message under it. */
function Field({ id, label, error, children }: { id: string; label: string; error?: string; children: ReactNode }) {
  return (
    <div>
      <label htmlFor={id} className="mb-1 block text-sm font-medium text-gray-700 dark:text-gray-300">
        {label}
      </label>
      {children}
      <FieldError text={error} />
    </div>
  );
}

const PasswordInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>((props, ref) => {
  const [shown, setShown] = useState(false);
  return (
    <div className="relative">
      <Input {...props} ref={ref} type={shown ? 'text' : 'password'} className="pr-10" />
      <button
        type="button"
        aria-label={shown ? 'Hide password' : 'Show password'}
        className="absolute right-3 top-1/2 -translate-y-1/2 text-gray-500"
        onClick={() => setShown((v) => !v)}
      >
        {shown ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
      </button>
    </div>
  );
});
PasswordInput.displayName = 'PasswordInput';

function SubmitButton({ busy, text, busyText }: { busy: boolean; text: string; busyText: string }) {
  return (
    <Button type="submit" className="w-full gap-2" disabled={busy}>
      {busy && <LoaderCircle className="h-4 w-4 animate-spin" />}
      {busy ? busyText : text}
    </Button>
  );
}

function FormHead({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div className="mb-6 text-center">
      <img src={logoUrl} srcSet={logoSrcSet} alt="Quorel" className="mx-auto mb-4 h-10 w-auto object-contain" />
      <h1 className="text-2xl font-semibold text-gray-900 dark:text-gray-100">{title}</h1>
      <p className="mt-1 text-sm text-gray-600 dark:text-gray-400">{subtitle}</p>
    </div>
  );
}

const email = z.string().email('Please enter a valid email address');
const password = z.string().min(6, 'Password must be at least 6 characters');

export const loginSchema = z.object({ email, password });
type LoginValues = z.infer<typeof loginSchema>;

/** The e-mail and password both forms ask for; a new account's password is made up, not recalled. */
function CredentialFields(p: {
  form: 'login' | 'signup';
  errors: Partial<Record<'email' | 'password', { message?: string }>>;
  email: UseFormRegisterReturn;
  password: UseFormRegisterReturn;
}) {
  const signup = p.form === 'signup';
  return (
    <>
      <Field id={`${p.form}-email`} label="Email" error={p.errors.email?.message}>
        <Input id={`${p.form}-email`} type="email" autoComplete="email" placeholder="Enter your email" {...p.email} />
      </Field>
      <Field id={`${p.form}-password`} label="Password" error={p.errors.password?.message}>
        <PasswordInput
          id={`${p.form}-password`}
          autoComplete={signup ? 'new-password' : 'current-password'}
          placeholder={signup ? 'Create a password' : 'Enter your password'}
          {...p.password}
        />
      </Field>
    </>
  );
}

/** A form's submit step: any failure shows the form's own fixed text, cleared on the next try. */
function useSubmitFailure(text: string) {
  const [failure, setFailure] = useState<string | null>(null);
  const attempt = async (run: () => Promise<unknown>) => {
    setFailure(null);
    try {
      await run();
    } catch {
      setFailure(text);
    }
  };
  return [failure, attempt] as const;
}

/** The line under a form that switches to the other one. */
function SwitchPrompt({ question, action, onSwitch }: { question: string; action: string; onSwitch(): void }) {
  return (
    <p className="text-center text-sm text-gray-600 dark:text-gray-400">
      {question}{' '}
      <button type="button" className="font-medium text-primary-500 hover:underline" onClick={onSwitch}>
        {action}
      </button>
    </p>
  );
}

export function LoginForm({ onSwitch }: { onSwitch(): void }) {
  const login = useAuthStore((s) => s.login);
  const isLoading = useAuthStore((s) => s.isLoading);
  const [failure, attempt] = useSubmitFailure('Invalid email or password. Please try again.');
  const { register, handleSubmit, formState } = useForm<LoginValues>({ resolver: zodResolver(loginSchema) });
  const onSubmit = handleSubmit((values) => attempt(() => login(values.email, values.password)));

  return (
    <form onSubmit={onSubmit} noValidate className="space-y-4" data-form="login">
      <FormHead title="Welcome Back" subtitle="Sign in to your account" />
      <CredentialFields form="login" errors={formState.errors} email={register('email')} password={register('password')} />
      <FormError text={failure} />
      <SubmitButton busy={isLoading} text="Sign In" busyText="Signing in..." />
      <SwitchPrompt question="Don't have an account?" action="Sign up" onSwitch={onSwitch} />
    </form>
  );
}

export const SPECIALIZATIONS = [
  { value: 'radiology', label: 'Radiology' },
  { value: 'diagnostic-radiology', label: 'Diagnostic Radiology' },
  { value: 'interventional-radiology', label: 'Interventional Radiology' },
  { value: 'nuclear-medicine', label: 'Nuclear Medicine' },
  { value: 'radiation-oncology', label: 'Radiation Oncology' },
  { value: 'other', label: 'Other' },
];

export const REGIONS = [
  { value: 'US', label: 'United States' },
  { value: 'EU', label: 'European Union' },
  { value: 'IN', label: 'India' },
];

export const signupSchema = z.object({
  name: z.string().min(2, 'Name must be at least 2 characters'),
  email,
  password,
  specialization: z.string().min(1, 'Please select a specialization'),
  region: z.enum(['EU', 'IN', 'US'], { error: 'Please select a region' }),
});
type SignupValues = z.infer<typeof signupSchema>;

export function SignupForm({ onSwitch }: { onSwitch(): void }) {
  const signup = useAuthStore((s) => s.signup);
  const isLoading = useAuthStore((s) => s.isLoading);
  const [failure, attempt] = useSubmitFailure('Failed to create account. Please try again.');
  const { register, handleSubmit, formState } = useForm<SignupValues>({
    resolver: zodResolver(signupSchema),
    defaultValues: { name: '', email: '', password: '', specialization: '', region: 'US' },
  });
  const onSubmit = handleSubmit((values) => attempt(() => signup(values)));

  return (
    <form onSubmit={onSubmit} noValidate className="space-y-4" data-form="signup">
      <FormHead title="Create Account" subtitle="Join Quorel" />
      <Field id="signup-name" label="Full Name" error={formState.errors.name?.message}>
        <Input id="signup-name" autoComplete="name" placeholder="Enter your full name" {...register('name')} />
      </Field>
      <CredentialFields form="signup" errors={formState.errors} email={register('email')} password={register('password')} />
      <Field id="signup-specialization" label="Specialization" error={formState.errors.specialization?.message}>
        <Select id="signup-specialization" placeholder="Select your specialization" options={SPECIALIZATIONS} {...register('specialization')} />
      </Field>
      <Field id="signup-region" label="Region" error={formState.errors.region?.message}>
        <Select id="signup-region" placeholder="Select your region" options={REGIONS} {...register('region')} />
      </Field>
      <FormError text={failure} />
      <SubmitButton busy={isLoading} text="Create Account" busyText="Creating account..." />
      <SwitchPrompt question="Already have an account?" action="Sign in" onSwitch={onSwitch} />
    </form>
  );
}

export function AuthPage() {
  const [mode, setMode] = useState<'login' | 'signup'>('login');
  const dark = useAppStore((s) => s.theme) === 'dark';
  return (
    <div
      data-page="auth"
      className={mergeClassNames(
        'relative flex min-h-screen items-center justify-center overflow-hidden px-4',
        'bg-gray-50 text-gray-900 dark:bg-surface-900 dark:text-gray-100',
      )}
    >
      <Backdrop dark={dark} />
      {/* No backdrop blur on the card: what shows through it is already as soft as a blur would make it. */}
      <div className="relative z-10 w-full max-w-md rounded-2xl border border-white/40 bg-white/70 p-8 shadow-xl dark:border-white/10 dark:bg-surface-800/70">
        {mode === 'login' ? <LoginForm onSwitch={() => setMode('signup')} /> : <SignupForm onSwitch={() => setMode('login')} />}
      </div>
    </div>
  );
}
