// The reports archive: every report the user generated, 16 to a page, searched on the loaded
// page, deleted after a confirmation, and opened in the report editor (also on the floater's or
// the dashboard's request). It reloads its page whenever the floater has generated a report.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { Check, Copy, Trash2 } from 'lucide-react';
import { listenEvent } from '../../core/bridge';
import { useConfirm, useToastMessage } from '../../core/components';
import { errorText, formatDate, parseServerDate } from '../../core/lib';
import { useAppStore } from '../../core/stores';
import {
  ARCHIVE_PAGE_SIZE,
  filterRows,
  fittingChips,
  modalityLabel,
  pageButtons,
  patientText,
  statusTone,
  studyNameShown,
  tagTone,
  toArchiveRow,
  type ArchiveRow,
  type Tone,
} from './archiveRules';
import { lastPageThatExists } from '../library/paging';
import { ReportEditor } from './ReportEditor';
import { useReportsServices } from './services';

const TONE: Record<Tone, string> = {
  green: 'bg-green-100 text-green-800 dark:bg-green-900/40 dark:text-green-300',
  amber: 'bg-amber-100 text-amber-800 dark:bg-amber-900/40 dark:text-amber-300',
  grey: 'bg-slate-100 text-slate-700 dark:bg-slate-800 dark:text-slate-300',
  red: 'bg-red-100 text-red-800 dark:bg-red-900/40 dark:text-red-300',
};

const HEADINGS = ['Report ID', 'Study Name', 'Patient', 'Modality', 'Status', 'Diagnostic Tags', 'Updated'];
const COPIED_MS = 2000;

function updatedText(value: string | null): string {
  if (!value) return 'N/A';
  return Number.isNaN(parseServerDate(value).getTime()) ? 'N/A' : formatDate(value, 'MMM dd, HH:mm');
}

function Chip({ tag }: { tag: string }) {
  return <span className={`whitespace-nowrap rounded px-1.5 py-0.5 text-[10px] font-semibold uppercase ${TONE[tagTone(tag)]}`}>{tag}</span>;
}

/** The tags in one line, as many as fit, the rest counted; all of them on hover. */
function TagStrip({ tags }: { tags: string[] }) {
  const cell = useRef<HTMLDivElement | null>(null);
  const measure = useRef<HTMLDivElement | null>(null);
  const [shown, setShown] = useState(tags.length);
  const [hover, setHover] = useState(false);

  const fit = useCallback(() => {
    if (!cell.current || !measure.current) return;
    const widths = [...measure.current.children].map((c) => (c as HTMLElement).offsetWidth);
    setShown(fittingChips(widths, cell.current.clientWidth));
  }, []);

  useLayoutEffect(() => {
    const t0 = setTimeout(fit, 0);
    const t1 = setTimeout(fit, 100);
    return () => {
      clearTimeout(t0);
      clearTimeout(t1);
    };
  }, [tags, fit]);

  useEffect(() => {
    if (!cell.current || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(fit);
    ro.observe(cell.current);
    return () => ro.disconnect();
  }, [fit]);

  if (tags.length === 0) return <span className="text-slate-400">None</span>;
  const hidden = tags.length - shown;
  return (
    <div ref={cell} data-tag-strip className="relative flex items-center gap-1 overflow-hidden" onMouseEnter={() => setHover(true)} onMouseLeave={() => setHover(false)}>
      <div ref={measure} aria-hidden className="invisible absolute -left-[9999px] flex gap-1">
        {tags.map((t, i) => (
          <Chip key={i} tag={t} />
        ))}
      </div>
      {tags.slice(0, shown).map((t, i) => (
        <Chip key={i} tag={t} />
      ))}
      {hidden > 0 && <span data-tags-more className="whitespace-nowrap text-[10px] text-slate-500">+{hidden} more</span>}
      {hover && (
        <div data-tags-all className="fixed z-50 mt-16 max-w-xs rounded border border-slate-200 bg-white p-2 shadow-lg dark:border-slate-700 dark:bg-slate-800">
          <div className="mb-1 text-xs font-semibold">All Diagnostic Tags ({tags.length}):</div>
          <div className="flex flex-wrap gap-1">
            {tags.map((t, i) => (
              <Chip key={i} tag={t} />
            ))}
          </div>
        </div>
      )}
    </div>
  );
}

function StudyName({ name }: { name: string }) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [tip, setTip] = useState(false);
  return (
    <div className="relative">
      <div
        ref={ref}
        className="truncate"
        onMouseEnter={() => setTip(!!ref.current && ref.current.scrollWidth > ref.current.clientWidth)}
        onMouseLeave={() => setTip(false)}
      >
        {name}
      </div>
      {tip && <div className="absolute bottom-full left-0 z-50 mb-1 whitespace-nowrap rounded bg-slate-900 px-2 py-1 text-xs text-white">{name}</div>}
    </div>
  );
}

function ReportIdCell({ id }: { id: number | null }) {
  const [copied, setCopied] = useState(false);
  if (!id) return <span>N/A</span>;
  const copy = async (e: React.MouseEvent) => {
    e.stopPropagation();
    try {
      await navigator.clipboard.writeText(String(id));
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    } catch (err) {
      console.error('Failed to copy Report ID:', err);
    }
  };
  return (
    <span className="flex items-center gap-1 font-mono text-xs">
      {id}
      <button type="button" title="Copy ID" onClick={(e) => void copy(e)} className="rounded p-0.5 hover:bg-slate-200 dark:hover:bg-slate-700">
        {copied ? <Check size={12} /> : <Copy size={12} />}
      </button>
    </span>
  );
}

export function ReportsPage() {
  const { reports } = useReportsServices();
  const { confirmDeleteReport } = useConfirm();
  const { message } = useToastMessage();
  const pendingValidation = useAppStore((s) => s.pendingReportValidation);
  const pendingOpen = useAppStore((s) => s.pendingReportOpen);

  const [rows, setRows] = useState<ArchiveRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [open, setOpen] = useState<ArchiveRow | null>(null);
  const [autoValidate, setAutoValidate] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const [totalPages, setTotalPages] = useState(1);
  const [total, setTotal] = useState(0);
  const pageRef = useRef(page);
  pageRef.current = page;
  // Several openings of one report each get a fresh editor.
  const [opening, setOpening] = useState(0);

  const load = useCallback(
    async (p: number) => {
      setLoading(true);
      try {
        const answer = await reports.listReports({ page: p, page_size: ARCHIVE_PAGE_SIZE });
        // A page emptied by a delete while reports remain: the last page that still exists.
        const last = lastPageThatExists(p, answer.reports?.length ?? 0, { total: answer.pagination?.total ?? 0, total_pages: answer.pagination?.total_pages ?? 0 });
        if (last !== null) {
          setPage(last);
          return;
        }
        setRows((answer.reports ?? []).map((r) => toArchiveRow(r, true)));
        setTotal(answer.pagination?.total ?? 0);
        setTotalPages(Math.max(answer.pagination?.total_pages ?? 1, 1));
      } catch (err) {
        console.error('Failed to load reports:', err);
      } finally {
        setLoading(false);
        setLoaded(true);
      }
    },
    [reports],
  );

  useEffect(() => {
    void load(page);
  }, [load, page]);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    listenEvent('report-generated', () => void load(pageRef.current))
      .then((u) => (gone ? u() : (unlisten = u)))
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [load]);

  // The open editor's question before another report replaces unsaved edits.
  const leaveGuard = useRef<(() => Promise<boolean>) | null>(null);

  const show = async (row: ArchiveRow, validate: boolean) => {
    if (leaveGuard.current && !(await leaveGuard.current())) return;
    setOpen(row);
    setAutoValidate(validate);
    setOpening((n) => n + 1);
  };

  useEffect(() => {
    if (!loaded || !pendingValidation) return;
    const { reportId, openValidation } = pendingValidation;
    useAppStore.getState().setPendingReportValidation(null);
    reports
      .getReportById(reportId)
      .then((r) => show(toArchiveRow(r, false), openValidation))
      .catch((err) => console.error('ReportsPage: Failed to load report:', err));
  }, [loaded, pendingValidation, reports]);

  useEffect(() => {
    if (!loaded || pendingOpen === null) return;
    useAppStore.getState().setPendingReportOpen(null);
    reports
      .getReportById(pendingOpen)
      .then((r) => show(toArchiveRow(r, false), false))
      .catch((err) => console.error('ReportsPage: Failed to open report from dashboard:', err));
  }, [loaded, pendingOpen, reports]);

  const closeEditor = useCallback(() => {
    setOpen(null);
    setAutoValidate(false);
  }, []);

  const openRow = async (row: ArchiveRow) => {
    try {
      void show(toArchiveRow(await reports.getReportById(row.report_id), false), false);
    } catch (err) {
      console.error('Failed to load report details:', err);
      void show(row, false);
    }
  };

  const remove = async (e: React.MouseEvent, row: ArchiveRow) => {
    e.stopPropagation();
    if (!(await confirmDeleteReport())) return;
    try {
      await reports.deleteReport(row.report_id);
      await load(pageRef.current);
    } catch (err) {
      message(`Failed to delete report: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    }
  };

  if (open) {
    return (
      <div data-page="reports" className="h-full">
        <ReportEditor key={opening} report={open} onClose={closeEditor} onSave={() => void load(pageRef.current)} autoValidate={autoValidate} leaveGuard={leaveGuard} />
      </div>
    );
  }

  const shown = filterRows(rows, search);
  const searching = search.trim() !== '';

  return (
    <div data-page="reports" className="flex h-full flex-col p-6">
      <header className="mb-4">
        <h1 className="text-2xl font-semibold">Reports Archive</h1>
        <p className="text-sm text-slate-500">View, search, and manage all generated radiology reports.</p>
        <div className="mt-3 flex items-center gap-4">
          <input
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Search reports..."
            className="w-72 rounded border border-slate-300 px-3 py-1.5 text-sm dark:border-slate-600 dark:bg-slate-900"
          />
          <span data-report-total className="text-sm text-slate-500">
            {total} total reports
            {searching && <span data-report-matching> · {shown.length} matching</span>}
          </span>
        </div>
      </header>

      {loading && !loaded ? (
        <table className="w-full table-fixed text-sm">
          <thead>
            <tr>
              {HEADINGS.map((h) => (
                <th key={h} className="px-2 py-2 text-left font-medium text-slate-500">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody data-skeleton-rows>
            {Array.from({ length: 8 }, (_, i) => (
              <tr key={i}>
                {HEADINGS.map((h) => (
                  <td key={h} className="px-2 py-3">
                    <div className="h-4 animate-pulse rounded bg-slate-200 dark:bg-slate-700" />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      ) : rows.length === 0 ? (
        <div className="py-16 text-center">
          <div className="text-lg font-medium">No reports yet</div>
          <div className="text-sm text-slate-500">Use the floater to generate your first report</div>
        </div>
      ) : shown.length === 0 ? (
        <div className="py-16 text-center">
          <div className="text-lg font-medium">No results found</div>
          <div className="text-sm text-slate-500">No reports match "{search}". Try a different search term.</div>
          <button type="button" onClick={() => setSearch('')} className="mt-3 rounded border border-slate-300 px-3 py-1 text-sm dark:border-slate-600">
            Clear Search
          </button>
        </div>
      ) : (
        <div className="flex-1 overflow-auto">
          <table className="w-full table-fixed text-sm">
            <thead>
              <tr className="border-b border-slate-200 text-left text-slate-500 dark:border-slate-700">
                <th className="w-[8%] px-2 py-2 font-medium">ID</th>
                <th className="w-[18%] px-2 py-2 font-medium">Study Name</th>
                <th className="w-[10%] px-2 py-2 font-medium">Patient</th>
                <th className="w-[10%] px-2 py-2 font-medium">Modality</th>
                <th className="w-[8%] px-2 py-2 font-medium">Status</th>
                <th className="w-[26%] px-2 py-2 font-medium">Diagnostic Tags</th>
                <th className="w-[12%] px-2 py-2 text-right font-medium">Updated</th>
                <th className="w-[8%] px-2 py-2" />
              </tr>
            </thead>
            <tbody>
              {shown.map((row) => {
                const name = studyNameShown(row);
                return (
                  <tr
                    key={row.id}
                    data-report-row={row.id}
                    onClick={() => void openRow(row)}
                    className="group h-16 cursor-pointer border-b border-slate-100 hover:bg-slate-50 dark:border-slate-800 dark:hover:bg-slate-800/50"
                  >
                    <td className="px-2">
                      <ReportIdCell id={row.id} />
                    </td>
                    <td className="px-2">
                      <StudyName name={name} />
                    </td>
                    <td className="px-2">{patientText(row.patient_age, row.patient_gender)}</td>
                    <td className="px-2">
                      <span data-modality className="rounded bg-blue-100 px-2 py-0.5 text-xs text-blue-800 dark:bg-blue-900/40 dark:text-blue-300">
                        {modalityLabel(name)}
                      </span>
                    </td>
                    <td className="px-2">
                      <span className={`rounded px-2 py-0.5 text-xs ${TONE[statusTone(row.status)]}`}>{row.status}</span>
                    </td>
                    <td className="px-2">
                      <TagStrip tags={row.diagnostic_tags ?? []} />
                    </td>
                    <td className="px-2 text-right text-slate-500">{updatedText(row.updated_at)}</td>
                    <td className="px-2 text-right">
                      <button
                        type="button"
                        title="Delete report"
                        onClick={(e) => void remove(e, row)}
                        className="invisible rounded p-1 text-red-600 hover:bg-red-50 group-hover:visible dark:hover:bg-red-900/30"
                      >
                        <Trash2 size={16} />
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}

      <footer className="mt-3 flex items-center justify-between text-sm text-slate-500">
        <span data-page-line>
          Page {page} of {totalPages} ({total} reports)
        </span>
        {totalPages <= 1 ? (
          <span>All results on this page</span>
        ) : (
          <div data-pager className="flex items-center gap-1">
            <button type="button" disabled={page <= 1} onClick={() => setPage(page - 1)} className="rounded border border-slate-300 px-2 py-1 disabled:opacity-50 dark:border-slate-600">
              Prev
            </button>
            {pageButtons(page, totalPages).map((n) => (
              <button
                key={n}
                type="button"
                data-page-button={n}
                onClick={() => setPage(n)}
                className={`rounded px-2 py-1 ${n === page ? 'bg-blue-600 text-white' : 'border border-slate-300 dark:border-slate-600'}`}
              >
                {n}
              </button>
            ))}
            <button
              type="button"
              disabled={page >= totalPages}
              onClick={() => setPage(page + 1)}
              className="rounded border border-slate-300 px-2 py-1 disabled:opacity-50 dark:border-slate-600"
            >
              Next
            </button>
          </div>
        )}
      </footer>
    </div>
  );
}
