// The template library's grid: the user's or the system's templates by server pages of 12, or,
// while a search is active, the matches in the tab's complete list, paged here by 12.
import { useCallback, useEffect, useRef, useState } from 'react';
import { FileText } from 'lucide-react';
import { emitEvent } from '../../../core/bridge';
import { Badge, Button, mergeClassNames, useConfirm, useNotification } from '../../../core/components';
import { errorText, formatRelativeDate } from '../../../core/lib';
import { NetworkError, TOKEN_STORAGE_KEY, templateService, type TemplateListItem } from '../../../core/services';
import { CopyId } from '../CopyId';
import { CardDeleteButton, CardGrid, CardPlaceholders, EmptyList, ListHead, LoadError, NoMatches, PageFooter, TabBar } from '../ListParts';
import { lastPageThatExists, resultsFound } from '../paging';
import { useListSearch } from '../useListSearch';
import { TEMPLATE_PAGE_SIZE, fetchCompleteList, matchTemplates, studyLine, type TemplateTab } from './templateSearch';

const TABS: ReadonlyArray<readonly [TemplateTab, string]> = [
  ['my_templates', 'My Templates'],
  ['system_templates', 'System Templates'],
];

export interface TemplateListProps {
  onSelectTemplate(id: number): void;
  onCreateNew(): void;
  onEditTemplate(id: number): void;
  selectedTemplateId: number | null;
  refreshTrigger: number;
}

function storedToken(): string | null {
  try {
    return localStorage.getItem(TOKEN_STORAGE_KEY);
  } catch {
    return null;
  }
}

/** The message a failed load shows; back-end-down and no-internet are the overlay's to tell. */
function loadErrorText(err: unknown): string | null {
  if (err instanceof NetworkError) {
    if (err.isAuthError || !(err.isBackendDown || err.isNoInternet)) return err.message;
    return null;
  }
  return errorText(err, 'Failed to load templates');
}

function TemplateCard({
  t,
  selected,
  deletable,
  onOpen,
  onDelete,
}: {
  t: TemplateListItem;
  selected: boolean;
  deletable: boolean;
  onOpen(): void;
  onDelete(): void;
}) {
  return (
    <div
      role="button"
      tabIndex={0}
      data-template-id={t.id}
      onClick={onOpen}
      onKeyDown={(e) => e.key === 'Enter' && onOpen()}
      className={mergeClassNames(
        'group relative flex cursor-pointer flex-col gap-2 rounded-lg border border-gray-200 bg-white p-4 transition hover:shadow-md dark:border-gray-800 dark:bg-gray-900',
        selected && 'ring-2 ring-primary-500',
      )}
    >
      <div className="flex items-start justify-between gap-2">
        <div className="relative min-w-0 flex-1">
          <h3 className="peer truncate font-semibold" data-testid="template-name">{t.name}</h3>
          <span className="pointer-events-none absolute bottom-full left-0 z-10 mb-1 hidden max-w-xs rounded bg-gray-900 px-2 py-1 text-xs text-white peer-hover:block">
            {t.name}
          </span>
          <p className="truncate text-xs text-gray-500">{studyLine(t)}</p>
        </div>
        {deletable && (
          <CardDeleteButton title="Delete template" onDelete={onDelete} className="hover:bg-red-50 dark:hover:bg-red-950/40" />
        )}
      </div>
      <div className="flex gap-1">
        {t.is_default && <Badge variant="secondary">Default</Badge>}
        {t.is_system_template && <Badge variant="outline">System</Badge>}
      </div>
      <div className="mt-auto flex items-center justify-between text-xs text-gray-500">
        <CopyId id={t.id} />
        <span>{formatRelativeDate(t.created_at)}</span>
      </div>
    </div>
  );
}

export function TemplateList({ onSelectTemplate, onCreateNew, onEditTemplate, selectedTemplateId, refreshTrigger }: TemplateListProps) {
  const { confirmDeleteTemplate } = useConfirm();
  const { showError } = useNotification();
  const [tab, setTab] = useState<TemplateTab>('my_templates');
  const [items, setItems] = useState<TemplateListItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [page, setPage] = useState(1);
  const [totalPages, setTotalPages] = useState(1);
  const [total, setTotal] = useState(0);
  const list = useListSearch(tab, () => fetchCompleteList(templateService, tab), (all, settled) => matchTemplates(all, settled.toLowerCase()), TEMPLATE_PAGE_SIZE);
  const { search, setSearch, searching, awaitingList, matches } = list;

  const loadPage = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      if (!storedToken()) throw new NetworkError('Not authenticated - Please login first', { isAuthError: true });
      const q = { page, page_size: TEMPLATE_PAGE_SIZE, is_active: true };
      const answer = tab === 'my_templates' ? await templateService.getPaginatedTemplates(q) : await templateService.getSystemTemplates(q);
      // A page emptied by a delete while templates remain: the last page that still exists.
      const last = lastPageThatExists(page, answer.items.length, { total: answer.total ?? 0, total_pages: answer.total_pages ?? 0 });
      if (last !== null) {
        setPage(last);
        return;
      }
      setItems(answer.items);
      setTotal(answer.total ?? 0);
      setTotalPages(answer.total_pages || 1);
    } catch (err) {
      console.error('Error fetching templates:', err);
      const text = loadErrorText(err);
      if (text) setError(text);
    } finally {
      setLoading(false);
    }
  }, [tab, page]);

  useEffect(() => {
    void loadPage();
  }, [loadPage]);

  // A refresh from the sheet: the page again and, while searching, the complete list.
  const loadRef = useRef(loadPage);
  loadRef.current = loadPage;
  useEffect(() => {
    if (refreshTrigger <= 0) return;
    void loadRef.current();
    list.refresh();
  }, [refreshTrigger]);

  const changeTab = (next: TemplateTab) => {
    if (next === tab) return;
    setTab(next);
    setPage(1);
    setSearch('');
  };

  const shown = searching ? list.pageOfMatches : items;
  const shownPages = searching ? list.pagesOfMatches : totalPages;
  const shownTotal = searching ? matches.length : total;
  const currentPage = searching ? list.page : page;

  const remove = async (t: TemplateListItem) => {
    const yes = await confirmDeleteTemplate(`This will permanently delete the template "${t.name}". This action cannot be reversed.`);
    if (!yes) return;
    try {
      await templateService.deleteTemplate(t.id);
      await loadPage();
      if (searching) list.refresh();
      try {
        await emitEvent('templates-updated');
      } catch (err) {
        console.warn('TemplateList: Failed to emit templates-updated event:', err);
      }
    } catch (err) {
      console.error('Delete API error:', err);
      showError(`Failed to delete template: ${errorText(err)}`);
    }
  };

  if (loading && items.length === 0 && !error) {
    return (
      <div className="space-y-4" data-testid="template-list-loading">
        <div className="h-8 w-64 animate-pulse rounded bg-gray-200 dark:bg-gray-800" />
        <CardPlaceholders count={6} />
      </div>
    );
  }

  return (
    <div className="space-y-4" data-testid="template-list" data-tab={tab}>
      <ListHead
        title="Report Templates"
        count={total > 0 && !awaitingList ? (searching ? resultsFound(matches.length) : `${items.length} of ${total} templates`) : null}
        countTestId="template-count"
        search={search}
        onSearch={setSearch}
        placeholder="Search templates..."
        action={tab === 'my_templates' ? { text: 'Create Template', onClick: onCreateNew } : undefined}
      />

      <TabBar tabs={TABS} current={tab} onChoose={changeTab} hoverable />

      {error ? (
        <LoadError title="Error Loading Templates" error={error}>
          {/authenticated|forbidden|403/i.test(error) && <p className="mt-1 text-red-600">Please try refreshing the page or logging in again.</p>}
        </LoadError>
      ) : total === 0 ? (
        <EmptyList icon={FileText}>
          {tab === 'system_templates' ? (
            <p>No system templates available</p>
          ) : (
            <>
              <p>No templates found</p>
              <Button onClick={onCreateNew}>Create Your First Template</Button>
            </>
          )}
        </EmptyList>
      ) : awaitingList ? (
        <CardPlaceholders count={3} testId="template-search-loading" />
      ) : searching && matches.length === 0 ? (
        <NoMatches what="templates" search={search} />
      ) : (
        <CardGrid>
          {shown.map((t) => (
            <TemplateCard
              key={t.id}
              t={t}
              selected={t.id === selectedTemplateId}
              deletable={tab === 'my_templates' && !t.is_system_template}
              onOpen={() => (tab === 'my_templates' ? onEditTemplate(t.id) : onSelectTemplate(t.id))}
              onDelete={() => void remove(t)}
            />
          ))}
        </CardGrid>
      )}

      {!error && shownTotal > 0 && shownPages > 1 && (
        <PageFooter page={currentPage} pages={shownPages} totalText={`${shownTotal} total templates`} onPage={(n) => (searching ? list.setPage(n) : setPage(n))} />
      )}
    </div>
  );
}
