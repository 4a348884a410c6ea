// The weekly median minutes per report as an SVG line, with the first-use marker.
import { formatWeek } from '../rules/format';
import { TREND_HEIGHT, TREND_WIDTH, trendGeometry, type TrendEntry } from '../rules/trend';

export function ImpactTrendChart({ series, firstUse }: { series: TrendEntry[]; firstUse: string | null | undefined }) {
  const g = trendGeometry(series, firstUse);
  if (!g) return <div className="py-3 text-sm text-gray-500 dark:text-gray-400">No trend data</div>;
  const right = TREND_WIDTH - g.pad.right;
  return (
    <svg viewBox={`0 0 ${TREND_WIDTH} ${TREND_HEIGHT}`} width="100%" className="text-indigo-500" data-trend-chart>
      {g.grid.map((l) => (
        <g key={l.v}>
          <line x1={g.pad.left} x2={right} y1={l.y} y2={l.y} stroke="#e5e7eb" strokeDasharray={l.dashed ? '2 3' : undefined} />
          <text x={g.pad.left - 6} y={l.y + 3} textAnchor="end" fontSize="9" fill="#9ca3af">{l.label}</text>
        </g>
      ))}
      {g.marker && (
        <g data-first-use={g.marker.index}>
          <line x1={g.marker.x} x2={g.marker.x} y1={g.pad.top} y2={g.pad.top + g.plotH} stroke="#f59e0b" strokeDasharray="3 3" />
          <text x={g.marker.x + 4} y={g.pad.top + 9} fontSize="9" fill="#b45309">first Tessaly use</text>
        </g>
      )}
      <path d={g.path} fill="none" stroke="currentColor" strokeWidth={1.5} />
      {g.points.map((p) => (
        <circle key={p.index} cx={p.cx} cy={p.cy} r={2.5} fill="currentColor">
          <title>{p.week ? `${formatWeek(p.week)}: median ${p.median.toFixed(1)} min (n=${p.n})` : ''}</title>
        </circle>
      ))}
      <text x={g.pad.left} y={TREND_HEIGHT - 6} fontSize="9" fill="#9ca3af">{formatWeek(g.firstWeek)}</text>
      <text x={right} y={TREND_HEIGHT - 6} fontSize="9" fill="#9ca3af" textAnchor="end">{formatWeek(g.lastWeek)}</text>
    </svg>
  );
}
