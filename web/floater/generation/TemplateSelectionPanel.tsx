// The template question of the pipeline: its suggestions with match figures, a search over every
// template the user may use, building one with AI, or a blank report.
import { useEffect, useState } from 'react';
import { ChevronRight, LayoutTemplate, Search, Sparkles } from 'lucide-react';
import { loadAllTemplates, matchPercent, searchTemplates, type TemplateChoice, type TemplateSelectionInterrupt, type TemplateSource } from './interrupts';
import { InterruptHeader } from './InterruptHeader';

export interface TemplateSelectionPanelProps {
  interrupt: TemplateSelectionInterrupt;
  templates: TemplateSource;
  onSelect: (templateId: number) => void;
  onCancel: () => void;
}

export function TemplateSelectionPanel(p: TemplateSelectionPanelProps) {
  const [all, setAll] = useState<TemplateChoice[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState('');

  useEffect(() => {
    let gone = false;
    loadAllTemplates(p.templates).then(
      (list) => !gone && setAll(list),
      () => {},
    ).finally(() => !gone && setLoading(false));
    return () => {
      gone = true;
    };
  }, [p.templates]);

  const i = p.interrupt;
  const subtitle = i.message || `No exact match found in your library for this study type (${i.studyName}).`;
  const searching = search.trim() !== '';
  const hits = searching ? searchTemplates(all, search) : all;

  return (
    <div className="template-selection-card interrupt-card">
      <InterruptHeader kind="template-selection" icon={<LayoutTemplate size={18} />} title="Template Selection Required" subtitle={subtitle} subtitleClassName="template-selection-subtitle" />
      <div className="template-selection-columns">
        <div className="template-suggestions-column">
          <div className="template-selection-column-label">SUGGESTED TEMPLATES</div>
          <div className="template-suggestions-scroll">
            {i.filteredTemplates.length === 0 ? (
              <div className="template-empty">No suggested templates available</div>
            ) : (
              i.filteredTemplates.map((t, rank) => (
                <button type="button" key={`${t.id}-${rank}`} className="template-suggestion-card" onClick={() => p.onSelect(t.id)}>
                  <span className="template-suggestion-name">{t.name}</span>
                  <span className="template-suggestion-match">{`${matchPercent(i.selectorConfidence, rank)}% MATCH`}</span>
                  <ChevronRight size={14} className="template-suggestion-chevron" />
                </button>
              ))
            )}
          </div>
        </div>
        <div className="template-manual-column">
          <div className="template-selection-column-label">MANUAL SELECTION</div>
          <div className="template-search-wrapper">
            <Search size={14} className="template-search-icon" />
            <input className="template-search-input" placeholder="Search all templates..." value={search} onChange={(e) => setSearch(e.target.value)} />
          </div>
          <div className="template-manual-scroll">
            {searching && hits.length === 0 ? (
              <div className="template-empty">No templates found</div>
            ) : !searching && loading ? (
              <div className="template-empty">Loading...</div>
            ) : !searching && all.length === 0 ? (
              <div className="template-empty">No templates available</div>
            ) : (
              hits.map((t) => (
                <button type="button" key={t.id} className="template-search-result" onClick={() => p.onSelect(t.id)}>
                  <span>{t.name}</span>
                  {t.modality ? <span className="template-search-modality">{t.modality}</span> : null}
                </button>
              ))
            )}
          </div>
        </div>
        <div className="template-ai-column">
          <div className="template-selection-column-label">Build with AI</div>
          <span className="template-ai-icon-wrap">
            <Sparkles size={16} />
          </span>
          <p className="template-ai-desc">Let the Tessaly generate a custom report structure based on the study indication and prior findings.</p>
          <button type="button" className="template-ai-btn" onClick={() => p.onSelect(-1)}>
            Generate Template
          </button>
        </div>
      </div>
      <div className="template-selection-footer">
        <button type="button" className="template-skip-btn" onClick={() => p.onSelect(0)}>
          Skip and Open Blank
        </button>
        <button type="button" className="template-cancel-btn" onClick={p.onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
