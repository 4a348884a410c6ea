// The pieces the library's three lists share: the heading with its count, search box and action,
// the tab bar, the card grid with its placeholders and a card's delete button, the load error,
// the empty and no-match notes, and the page footer.
import type { ComponentType, ReactNode } from 'react';
import { Plus, Search, Trash2 } from 'lucide-react';
import { Button, Input, mergeClassNames } from '../../core/components';
import { Pager } from './Pager';

export function ListHead({
  title,
  count,
  countTestId,
  search,
  onSearch,
  placeholder,
  action,
}: {
  title: string;
  /** The line under the title; none when null. */
  count: ReactNode | null;
  countTestId: string;
  search: string;
  onSearch(value: string): void;
  placeholder: string;
  /** The create button beside the search box; none when left out. */
  action?: { text: string; onClick(): void };
}) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-3">
      <div>
        <h2 className="text-xl font-semibold">{title}</h2>
        {count !== null && (
          <p className="text-sm text-gray-500" data-testid={countTestId}>
            {count}
          </p>
        )}
      </div>
      <div className="flex items-center gap-2">
        <div className="relative">
          <Search className="absolute left-2.5 top-2.5 h-4 w-4 text-gray-400" />
          <Input value={search} onChange={(e) => onSearch(e.target.value)} placeholder={placeholder} className="w-64 pl-8" />
        </div>
        {action && (
          <Button onClick={action.onClick}>
            <Plus className="mr-1 h-4 w-4" />
            {action.text}
          </Button>
        )}
      </div>
    </div>
  );
}

export function TabBar<K extends string>({
  tabs,
  current,
  onChoose,
  hoverable = false,
}: {
  tabs: ReadonlyArray<readonly [K, string]>;
  current: K;
  onChoose(tab: K): void;
  /** Darken an unselected tab's label under the pointer. */
  hoverable?: boolean;
}) {
  return (
    <div className="flex gap-1 border-b border-gray-200 dark:border-gray-800" role="tablist">
      {tabs.map(([key, label]) => (
        <button
          key={key}
          type="button"
          role="tab"
          aria-selected={current === key}
          onClick={() => onChoose(key)}
          className={mergeClassNames(
            '-mb-px border-b-2 px-4 py-2 text-sm font-medium',
            current === key ? 'border-primary-500 text-primary-600' : mergeClassNames('border-transparent text-gray-500', hoverable && 'hover:text-gray-800'),
          )}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export function CardGrid({ children }: { children: ReactNode }) {
  return <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">{children}</div>;
}

/** A card's delete button; the click stays off the card, which opens the item. */
export function CardDeleteButton({ title, onDelete, className }: { title: string; onDelete(): void; className?: string }) {
  return (
    <button
      type="button"
      title={title}
      className={mergeClassNames('rounded p-1 text-gray-400 hover:text-red-600', className)}
      onClick={(e) => {
        e.stopPropagation();
        onDelete();
      }}
    >
      <Trash2 className="h-4 w-4" />
    </button>
  );
}

export function CardPlaceholders({ count, height = 'h-36', testId }: { count: number; height?: string; testId?: string }) {
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3" data-testid={testId}>
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className={mergeClassNames(height, 'animate-pulse rounded-lg bg-gray-100 dark:bg-gray-800')} />
      ))}
    </div>
  );
}

export function LoadError({ title, error, children }: { title: string; error: string; children?: ReactNode }) {
  return (
    <div role="alert" className="rounded-lg border border-red-200 bg-red-50 p-4 text-sm dark:border-red-900 dark:bg-red-950/40">
      <p className="font-semibold text-red-800 dark:text-red-300">{title}</p>
      <p className="text-red-700 dark:text-red-300">{error}</p>
      {children}
    </div>
  );
}

export function EmptyList({ icon: Icon, children }: { icon: ComponentType<{ className?: string }>; children: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-3 py-16 text-gray-500">
      <Icon className="h-10 w-10" />
      {children}
    </div>
  );
}

export function NoMatches({ what, search }: { what: string; search: string }) {
  return (
    <p className="py-16 text-center text-gray-500">
      No {what} match "{search}"
    </p>
  );
}

export function PageFooter({ page, pages, totalText, onPage }: { page: number; pages: number; totalText: string; onPage(page: number): void }) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-2 text-sm text-gray-500">
      <span>
        Page {page} of {pages} ({totalText})
      </span>
      <Pager page={page} totalPages={pages} onPage={onPage} />
    </div>
  );
}
