// Toasts at the top right. Each kind has its icon, colours, default title and time shown.
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import toast, { Toaster, type Toast } from 'react-hot-toast';
import { CircleCheck, CircleX, Info, TriangleAlert, X, type LucideIcon } from 'lucide-react';
import { mergeClassNames } from '../lib/mergeClassNames';

export type ToastKind = 'success' | 'error' | 'warning' | 'info';

export interface NotifyOptions {
  title?: string;
  duration?: number;
}

export interface Notifications {
  showSuccess(message: string, options?: NotifyOptions): string;
  showError(message: string, options?: NotifyOptions): string;
  showInfo(message: string, options?: NotifyOptions): string;
  showWarning(message: string, options?: NotifyOptions): string;
}

interface KindLook {
  icon: LucideIcon;
  accent: string;
  body: string;
  title: string;
  iconColour: string;
  defaultTitle?: string;
  duration: number;
}

export const TOAST_KINDS: Record<ToastKind, KindLook> = {
  success: {
    icon: CircleCheck,
    accent: 'bg-emerald-500',
    body: 'bg-emerald-50 dark:bg-emerald-950/40',
    title: 'text-emerald-900 dark:text-emerald-300',
    iconColour: 'text-emerald-500',
    defaultTitle: 'Success',
    duration: 4000,
  },
  error: {
    icon: CircleX,
    accent: 'bg-red-500',
    body: 'bg-red-50 dark:bg-red-950/40',
    title: 'text-red-900 dark:text-red-300',
    iconColour: 'text-red-500',
    defaultTitle: 'Error',
    duration: 6000,
  },
  warning: {
    icon: TriangleAlert,
    accent: 'bg-amber-500',
    body: 'bg-amber-50 dark:bg-amber-950/40',
    title: 'text-amber-900 dark:text-amber-300',
    iconColour: 'text-amber-500',
    defaultTitle: 'Warning',
    duration: 5000,
  },
  info: {
    icon: Info,
    accent: 'bg-blue-500',
    body: 'bg-blue-50 dark:bg-blue-950/40',
    title: 'text-blue-900 dark:text-blue-300',
    iconColour: 'text-blue-500',
    duration: 4000,
  },
};

function ToastCard({ t, kind, message, title }: { t: Toast; kind: ToastKind; message: string; title?: string }) {
  const look = TOAST_KINDS[kind];
  const Icon = look.icon;
  return (
    <div
      role="alert"
      data-kind={kind}
      className={mergeClassNames(
        'toast-notification relative flex w-[360px] max-w-[calc(100vw-2rem)] overflow-hidden rounded-lg border border-gray-200 shadow-lg dark:border-gray-800',
        look.body,
        t.visible ? 'toast-enter' : 'toast-exit',
      )}
    >
      <div className={mergeClassNames('w-1 shrink-0', look.accent)} />
      <div className="flex flex-1 items-start gap-3 p-3">
        <Icon className={mergeClassNames('mt-0.5 h-5 w-5 shrink-0', look.iconColour)} />
        <div className="min-w-0 flex-1 text-sm">
          {title && <p className={mergeClassNames('font-semibold', look.title)}>{title}</p>}
          <p className="break-words text-gray-700 dark:text-gray-300">{message}</p>
        </div>
        <button
          type="button"
          aria-label="Close"
          className="shrink-0 rounded p-0.5 text-gray-400 hover:text-gray-600 dark:hover:text-gray-200"
          onClick={() => toast.dismiss(t.id)}
        >
          <X className="h-4 w-4" />
        </button>
      </div>
    </div>
  );
}

function show(kind: ToastKind, message: string, options: NotifyOptions = {}): string {
  const look = TOAST_KINDS[kind];
  const title = options.title ?? look.defaultTitle;
  // Message and title are rendered as text nodes: server texts never become markup.
  return toast.custom((t) => <ToastCard t={t} kind={kind} message={String(message)} title={title} />, {
    duration: options.duration ?? look.duration,
  });
}

const notifications: Notifications = {
  showSuccess: (m, o) => show('success', m, o),
  showError: (m, o) => show('error', m, o),
  showInfo: (m, o) => show('info', m, o),
  showWarning: (m, o) => show('warning', m, o),
};

const NotificationContext = createContext<Notifications | null>(null);

export function NotificationProvider({ children }: { children: ReactNode }) {
  return (
    <NotificationContext.Provider value={notifications}>
      {children}
      <Toaster
        position="top-right"
        gutter={10}
        containerStyle={{ top: 16, right: 16 }}
        toastOptions={{ loading: { duration: Infinity } }}
      />
    </NotificationContext.Provider>
  );
}

export function useNotification(): Notifications {
  const ctx = useContext(NotificationContext);
  if (!ctx) throw new Error('useNotification must be used within a NotificationProvider');
  return ctx;
}

/** The window's notifications, or null outside the provider (pieces that may render alone). */
export function useOptionalNotification(): Notifications | null {
  return useContext(NotificationContext);
}

export interface ToastMessageOptions {
  kind?: string;
  title?: string;
}

export function useToastMessage() {
  const n = useNotification();
  return useMemo(
    () => ({
      message(text: string, options: ToastMessageOptions = {}) {
        const o = options.title !== undefined ? { title: options.title } : {};
        switch (options.kind) {
          case 'success':
            return n.showSuccess(text, o);
          case 'error':
            return n.showError(text, o);
          case 'warning':
            return n.showWarning(text, o);
          default:
            return n.showInfo(text, o);
        }
      },
    }),
    [n],
  );
}
