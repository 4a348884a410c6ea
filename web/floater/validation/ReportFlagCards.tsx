// The validation cards of the report body: hovering a marked line opens the list of its flags
// beside the panel, hovering an entry opens its detail. Leaving closes them after 450 ms; any
// scroll outside them closes them at once. Read-only.
import { useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { ChevronRight } from 'lucide-react';
import { strongestColor } from '../text/reportFlagLines';
import type { ReportFlag } from './buildReportFlags';
import { placeCardList, placeDetail, DETAIL_WIDTH, LIST_WIDTH, type Box, type ListPlacement } from './cardPlacement';

export const CARD_CLOSE_MS = 450;

export interface ReportFlagCardsProps {
  flags: readonly ReportFlag[];
  /** The report body: the marked lines are inside it. */
  bodyRef: RefObject<HTMLElement | null>;
  /** The panel whose box the list goes beside; the body's "report-mode-panel" ancestor when absent. */
  panelRef?: RefObject<HTMLElement | null>;
}

interface Shown {
  key: string;
  flags: ReportFlag[];
  list: ListPlacement;
}

interface Detail {
  flag: ReportFlag;
  left: number;
  top: number;
  maxHeight: number;
}

const box = (el: Element): Box => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
};
const viewport = () => ({ width: window.innerWidth, height: window.innerHeight });

export function ReportFlagCards({ flags, bodyRef, panelRef }: ReportFlagCardsProps) {
  const [shown, setShown] = useState<Shown | null>(null);
  const [detail, setDetail] = useState<Detail | null>(null);
  const cardsRef = useRef<HTMLDivElement | null>(null);
  const detailRef = useRef<HTMLDivElement | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const shownKey = useRef<string | null>(null);
  const byId = useMemo(() => new Map(flags.map((f) => [f.id, f])), [flags]);

  const cancelClose = () => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  const closeNow = () => {
    cancelClose();
    shownKey.current = null;
    setShown(null);
    setDetail(null);
  };
  const scheduleClose = () => {
    if (closeTimer.current !== null) return;
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      closeNow();
    }, CARD_CLOSE_MS);
  };
  const live = useRef({ cancelClose, closeNow, scheduleClose });
  live.current = { cancelClose, closeNow, scheduleClose };

  // New flags (or none) end whatever was shown for the old ones.
  useEffect(() => () => live.current.closeNow(), [flags]);

  useEffect(() => {
    const body = bodyRef.current;
    if (!body || flags.length === 0) return;
    const inCards = (t: EventTarget | null) =>
      t instanceof Node && ((cardsRef.current?.contains(t) ?? false) || (detailRef.current?.contains(t) ?? false));

    const onMove = (e: MouseEvent) => {
      const { cancelClose: cancel, scheduleClose: later } = live.current;
      if (inCards(e.target)) return cancel();
      const line = e.target instanceof Element ? e.target.closest('[data-flag-id]') : null;
      if (!line || !body.contains(line)) return later();
      const ids = (line.getAttribute('data-flag-id') ?? '').split(',');
      const lineFlags = ids.map((id) => byId.get(id)).filter((f): f is ReportFlag => f !== undefined);
      if (lineFlags.length === 0) return later();
      cancel();
      const key = lineFlags.map((f) => f.id).join(',');
      if (shownKey.current === key) return;
      const panel = panelRef?.current ?? body.closest('.report-mode-panel') ?? body;
      shownKey.current = key;
      setDetail(null);
      setShown({ key, flags: lineFlags, list: placeCardList(box(panel), box(line), viewport()) });
    };
    const onLeave = () => live.current.scheduleClose();
    const onScroll = (e: Event) => {
      if (inCards(e.target)) return;
      if (shownKey.current !== null) live.current.closeNow();
    };
    body.addEventListener('mousemove', onMove);
    body.addEventListener('mouseleave', onLeave);
    window.addEventListener('scroll', onScroll, true);
    return () => {
      body.removeEventListener('mousemove', onMove);
      body.removeEventListener('mouseleave', onLeave);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [bodyRef, panelRef, flags, byId]);

  useEffect(() => () => cancelClose(), []);

  if (!shown) return null;
  const cardEvents = { onMouseEnter: cancelClose, onMouseMove: cancelClose, onMouseLeave: scheduleClose };
  const { list } = shown;
  return createPortal(
    <>
      <div
        ref={cardsRef}
        className={`report-flag-pop report-flag-${strongestColor(shown.flags)} rfp-${list.side}`}
        style={{ left: list.left, top: list.top, width: LIST_WIDTH, maxHeight: list.maxHeight }}
        {...cardEvents}
      >
        {shown.flags.length > 1 ? <div className="rfp-count">{`${shown.flags.length} suggestions`}</div> : null}
        {shown.flags.map((f) => (
          <div
            key={f.id}
            className={`rfp-item rfp-${f.color}${detail?.flag.id === f.id ? ' active' : ''}`}
            data-flag-id={f.id}
            onMouseEnter={(e) => setDetail({ flag: f, ...placeDetail(list, e.currentTarget.getBoundingClientRect().top, viewport()) })}
          >
            <div className="rfp-title">
              <span className="rfp-dot" />
              <span className="rfp-title-text">{f.title}</span>
              <span className="rfp-more">
                <ChevronRight size={12} />
              </span>
            </div>
            <div className="rfp-preview">{f.summary}</div>
          </div>
        ))}
      </div>
      {detail ? (
        <div
          ref={detailRef}
          className={`report-flag-detail rfp-${detail.flag.color}`}
          style={{ left: detail.left, top: detail.top, width: DETAIL_WIDTH, maxHeight: detail.maxHeight }}
          {...cardEvents}
        >
          <div className="rfp-detail-title">{detail.flag.title}</div>
          <div className="rfp-detail-body">{detail.flag.reasoning}</div>
        </div>
      ) : null}
    </>,
    document.body,
  );
}
