// One report in the archive: rich-text editing over its markdown, save in place or as a new
// version, the version history (view, restore, edit from one), a switch to another template by a
// full regeneration stream, copy, the validation that follows a switch or an opening from the
// floater, and a typed or dictated instruction that rewrites the report.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createEditor, Editor, Transforms, type Descendant } from 'slate';
import { withHistory } from 'slate-history';
import { Editable, ReactEditor, Slate, withReact, type RenderElementProps, type RenderLeafProps } from 'slate-react';
import { ArrowLeft, Bold, Check, Copy, History, Italic, RefreshCw, X } from 'lucide-react';
import { useConfirm, useToastMessage } from '../../core/components';
import { errorText, formatDateTime } from '../../core/lib';
import { isSectionHeader, replaceSectionBody, sectionBodyLines, sectionEdit, withRemovedLinesAbove, type SectionEdit } from '../../core/sections';
import type { AgentOutput } from '../../core/validation';
import { bulletproofDictationService, typedTextToContinue, useDictation } from '../../dictation';
import type { ArchiveRow } from './archiveRules';
import {
  countWords,
  cutDiagnosticTags,
  editorValueToText,
  emptyEditorValue,
  plainText,
  previewLines,
  renderReportPreviewHtml,
  textToEditorValue,
  type EditorValue,
  type PreviewLine,
  type ReportElement,
} from './reportText';
import { useReportsServices, useStreamUserId, useUserId } from './services';
import { loadTemplateChoices, type TemplateChoice } from './templateChoices';
import { RegeneratePopover } from './RegeneratePopover';
import { SidePanel } from './SidePanel';
import { ReportValidationPanel } from './ValidationPanel';
import { buildValidationSuggestions } from './validationSuggestions';
import { versionItems, latestText, type ReportVersionItem } from './versions';
import './slateTypes';

export interface ReportEditorProps {
  report: ArchiveRow;
  onClose: () => void;
  onSave: () => void;
  autoValidate?: boolean;
}

const SLIDE_MS = 300;
const VALIDATE_AFTER_SWITCH_MS = 100;
const COPIED_MS = 2000;
const VALIDATE_AFTER_SURGICAL_MS = 200;
const VALIDATE_AFTER_FALLBACK_MS = 100;
const MARKS_SHOWN_MS = 10_000;
const MIC_SETTLE_MS = 500;

function ElementView({ attributes, children, element }: RenderElementProps) {
  const header = /^h[1-4]$/.test(element.type) || isSectionHeader(plainText(element as ReportElement));
  if (element.type === 'code')
    return (
      <pre {...attributes} className="my-2 rounded bg-slate-100 p-2 font-mono text-sm dark:bg-slate-800">
        <code>{children}</code>
      </pre>
    );
  if (element.type === 'blockquote')
    return (
      <blockquote {...attributes} className="my-2 border-l-4 border-slate-300 pl-3 italic text-slate-600 dark:text-slate-300">
        {children}
      </blockquote>
    );
  if (element.type === 'hr')
    return (
      <div {...attributes}>
        <hr className="my-3 border-slate-300 dark:border-slate-600" contentEditable={false} />
        {children}
      </div>
    );
  if (header)
    return (
      <div {...attributes} className="report-section-header" style={{ marginTop: 18, marginBottom: 4 }}>
        {children}
      </div>
    );
  return (
    <p {...attributes} style={{ marginBottom: 2 }}>
      {children}
    </p>
  );
}

function LeafView({ attributes, children, leaf }: RenderLeafProps) {
  let out = children;
  if (leaf.bold) out = <strong>{out}</strong>;
  if (leaf.italic) out = <em>{out}</em>;
  if (leaf.underline) out = <u>{out}</u>;
  if (leaf.code) out = <code className="rounded bg-slate-100 px-1 font-mono dark:bg-slate-800">{out}</code>;
  return <span {...attributes}>{out}</span>;
}

// Kept the same between renders: a new one makes the editor render every element again.
const renderElement = (p: RenderElementProps) => <ElementView {...p} />;
const renderLeaf = (p: RenderLeafProps) => <LeafView {...p} />;

const PreviewRow = memo(function PreviewRow({ className, html }: PreviewLine) {
  return <div className={className || undefined} dangerouslySetInnerHTML={{ __html: html }} />;
});

/** The streamed text, a row per line: a frame's flush renders only the lines it changed. */
function StreamingPreview({ text }: { text: string }) {
  return (
    <div data-streaming-preview className="styled-report-content absolute inset-0 overflow-auto bg-white px-6 py-4 dark:bg-slate-900">
      {previewLines(text).map((line, i) => (
        <PreviewRow key={i} className={line.className} html={line.html} />
      ))}
    </div>
  );
}

export function ReportEditor({ report, onClose, onSave, autoValidate = false }: ReportEditorProps) {
  const { reports, templates, validator, analytics } = useReportsServices();
  const userId = useStreamUserId();
  const dictationUserId = useUserId();
  const { message } = useToastMessage();
  const { confirm } = useConfirm();
  const reportId = report.report_id;

  const editor = useMemo(() => withHistory(withReact(createEditor())), []);
  const [value, setValueState] = useState<EditorValue>(emptyEditorValue);
  const valueRef = useRef<EditorValue>(value);
  const [versions, setVersions] = useState<ReportVersionItem[]>([]);
  const [versionTotal, setVersionTotal] = useState(0);
  const [currentVersion, setCurrentVersion] = useState<number | null>(null);
  const [viewedVersionId, setViewedVersionId] = useState<number | null>(null);
  const [baseline, setBaseline] = useState('');
  const baselineRef = useRef('');
  const [templateId, setTemplateId] = useState<number | null>(null);
  const [choices, setChoices] = useState<TemplateChoice[] | null>(null);
  const [banner, setBanner] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [validating, setValidating] = useState(false);
  const [regenerating, setRegenerating] = useState(false);
  const [skeleton, setSkeleton] = useState(false);
  const [previewShown, setPreviewShown] = useState(false);
  const [previewText, setPreviewText] = useState('');
  const [pickerOpen, setPickerOpen] = useState(false);
  const [pickerSearch, setPickerSearch] = useState('');
  const [versionsOpen, setVersionsOpen] = useState(false);
  const [versionsClosing, setVersionsClosing] = useState(false);
  const [closing, setClosing] = useState(false);
  const [copied, setCopied] = useState(false);
  const [agentOutputs, setAgentOutputs] = useState<AgentOutput[]>([]);
  const [resultsOpen, setResultsOpen] = useState(false);
  const [resultsClosing, setResultsClosing] = useState(false);
  const [popoverOpen, setPopoverOpen] = useState(false);
  const [instruction, setInstruction] = useState('');
  const [liveText, setLiveText] = useState('');
  const [interimText, setInterimText] = useState('');
  const [micStarting, setMicStarting] = useState(false);
  const [history, setHistory] = useState<string[]>([]);
  const [regeneratingSections, setRegeneratingSections] = useState<string[]>([]);
  const [surgical, setSurgical] = useState<{ text: string; changed: string[]; removed: string[] } | null>(null);
  const marksTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const regenerateButton = useRef<HTMLButtonElement | null>(null);

  const alive = useRef(true);
  const frame = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const validationSeq = useRef(0);
  const autoValidated = useRef(false);
  const pickerRef = useRef<HTMLDivElement | null>(null);
  const stream = useRef({ raw: '', buffer: '', firstToken: false });

  const later = useCallback((fn: () => void, ms: number) => {
    const t = setTimeout(() => {
      timers.current.delete(t);
      if (alive.current) fn();
    }, ms);
    timers.current.add(t);
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      cancelAnimationFrame(frame.current);
      for (const t of timers.current) clearTimeout(t);
      timers.current.clear();
    };
  }, []);

  // The baseline as the editor writes it back, so that merely opening a report is no edit.
  const setBaselineText = (text: string) => {
    const written = editorValueToText(textToEditorValue(text));
    baselineRef.current = written;
    setBaseline(written);
  };

  /** Puts a new value into the editor, caret at the start. */
  const showValue = useCallback(
    (next: EditorValue) => {
      Transforms.deselect(editor);
      editor.children = next as Descendant[];
      editor.onChange();
      valueRef.current = next;
      setValueState(next);
      try {
        Transforms.select(editor, Editor.start(editor, []));
      } catch {
        // An editor not yet on screen has no selection to set.
      }
    },
    [editor],
  );

  const load = useCallback(
    async (full: boolean) => {
      if (full) setLoading(true);
      try {
        const [fetched, list] = await Promise.all([reports.getReportById(reportId), reports.getReportVersions(reportId, 5)]);
        if (!alive.current) return;
        const text = latestText(fetched.latest_version);
        setCurrentVersion(fetched.latest_version?.version_number ?? null);
        setTemplateId(fetched.latest_version?.template_id ?? null);
        if (full) {
          showValue(text ? textToEditorValue(text) : emptyEditorValue());
          setViewedVersionId(null);
        }
        const items = versionItems(list.versions ?? []);
        setVersions(items);
        setVersionTotal(list.total_versions ?? items.length);
        setBaselineText(text);
      } catch (err) {
        console.error('Failed to load report data:', err);
        if (!alive.current) return;
        setBanner('Failed to load report data');
        message(`Failed to load report: ${errorText(err)}`, { kind: 'error', title: 'Error' });
      } finally {
        if (alive.current && full) setLoading(false);
      }
    },
    [reports, reportId, showValue, message],
  );

  useEffect(() => {
    void load(true);
  }, [load]);

  useEffect(() => {
    let gone = false;
    loadTemplateChoices(templates)
      .then((list) => !gone && setChoices(list))
      .catch((err) => {
        console.error('Failed to load templates:', err);
        if (!gone) setChoices([]);
      });
    return () => {
      gone = true;
    };
  }, [templates]);

  const currentText = () => editorValueToText(valueRef.current);

  const runValidation = useCallback(
    async (saveFirst = true, preferCached = false) => {
      const seq = ++validationSeq.current;
      setValidating(true);
      setBanner(null);
      setResultsOpen(true);
      if (saveFirst) {
        try {
          await reports.updateReport(reportId, { restructure_report: editorValueToText(valueRef.current) });
        } catch (err) {
          console.error('Failed to save before validation:', err);
        }
      }
      try {
        const outputs = await validator.validateReport({ report_id: Number(reportId), prefer_cached: preferCached });
        // An answer to an older request never replaces a newer one's cards.
        if (alive.current && seq === validationSeq.current) setAgentOutputs(outputs);
      } catch (err) {
        console.error('Validation failed:', err);
        if (alive.current && seq === validationSeq.current) {
          const text = 'Failed to validate report. Please try again.';
          setBanner(text);
          message(text, { kind: 'error', title: 'Validation Error' });
        }
      } finally {
        if (alive.current && seq === validationSeq.current) setValidating(false);
      }
    },
    [reports, validator, reportId, message],
  );

  useEffect(() => {
    if (!autoValidate || loading || autoValidated.current) return;
    autoValidated.current = true;
    void runValidation(false, true);
  }, [autoValidate, loading, runValidation]);

  // ---- template switch ----------------------------------------------------------------------

  const clearPreview = () => {
    cancelAnimationFrame(frame.current);
    frame.current = 0;
    stream.current = { raw: '', buffer: '', firstToken: false };
    setPreviewText('');
    setPreviewShown(false);
  };

  const flushPreview = () => {
    frame.current = 0;
    if (!alive.current) return;
    const s = stream.current;
    s.raw += s.buffer;
    s.buffer = '';
    // Cut on the whole text streamed so far, so that what follows the block never shows either.
    setPreviewText(cutDiagnosticTags(s.raw));
  };

  const switchTemplate = async (choice: TemplateChoice) => {
    setPickerOpen(false);
    setPickerSearch('');
    if (choice.id === templateId) return;
    setSkeleton(true);
    setRegenerating(true);
    clearPreview();
    // The stream rebuilds from the stored copy: an unsaved edit is stored first.
    const edited = currentText();
    if (edited !== baselineRef.current) {
      try {
        await reports.updateReport(reportId, { restructure_report: edited });
        setBaselineText(edited);
      } catch (err) {
        console.error('Failed to save before template switch:', err);
      }
    }
    let finalText = '';
    const endRun = () => {
      if (!alive.current) return;
      setRegenerating(false);
      setSkeleton(false);
      clearPreview();
    };
    const failed = (text: string | undefined) => {
      message(`Failed to regenerate with new template: ${text ?? ''}`, { kind: 'error', title: 'Error' });
      endRun();
    };
    try {
      await reports.fullRegenerateStream(reportId, userId, choice.id, {
        onReportId: () => {},
        onInterrupt: () => {},
        onToken: (_node, content) => {
          if (!alive.current) return;
          const s = stream.current;
          s.buffer += typeof content === 'string' ? content : '';
          if (!s.firstToken) {
            s.firstToken = true;
            setSkeleton(false);
            setPreviewShown(true);
            setPreviewText('');
          }
          if (!frame.current) frame.current = requestAnimationFrame(flushPreview);
        },
        onNodeComplete: (node, data) => {
          if (node !== 'format_and_store' || typeof data.restructure_report !== 'string') return;
          finalText = data.restructure_report;
          setPreviewText(finalText);
        },
        onDone: async () => {
          if (!alive.current) return;
          setTemplateId(choice.id);
          let text = finalText;
          if (!text) {
            try {
              text = latestText((await reports.getReportById(reportId)).latest_version);
            } catch (err) {
              console.error('Failed to fetch report after regeneration:', err);
            }
          }
          if (!alive.current) return;
          if (text) {
            showValue(textToEditorValue(text));
            setBaselineText(text);
          }
          void load(false);
          endRun();
          later(() => void runValidation(false, false), VALIDATE_AFTER_SWITCH_MS);
        },
        onError: failed,
      });
    } catch (err) {
      failed(errorText(err));
    }
  };

  // ---- instruction-driven regeneration -------------------------------------------------------

  const clearMarksTimer = () => {
    if (marksTimer.current) {
      clearTimeout(marksTimer.current);
      timers.current.delete(marksTimer.current);
      marksTimer.current = null;
    }
  };

  const runFallbackRegeneration = async (said: string) => {
    setRegenerating(true);
    setSkeleton(true);
    try {
      await reports.updateReport(reportId, { restructure_report: editorValueToText(valueRef.current) });
    } catch (err) {
      console.error('Failed to save before regeneration:', err);
    }
    try {
      const answer = await reports.regenerateReport(said, reportId, userId, templateId ?? -1);
      const next = answer?.restructure_report;
      if (!next) throw new Error('Invalid response: restructure_report not found');
      if (!alive.current) return;
      showValue(textToEditorValue(next));
      try {
        ReactEditor.focus(editor);
      } catch {
        // Not on screen: nothing to focus.
      }
      await load(false);
      setBaselineText(next);
      setRegenerating(false);
      setSkeleton(false);
      later(() => void runValidation(false, false).catch((err) => console.error('Auto-validation after regeneration failed:', err)), VALIDATE_AFTER_FALLBACK_MS);
    } catch (err) {
      console.error('Report regeneration error:', err);
      if (!alive.current) return;
      setRegenerating(false);
      setSkeleton(false);
      message(`Failed to regenerate report: ${errorText(err, 'An unexpected error occurred')}`, { kind: 'error', title: 'Error' });
    }
  };

  const runSurgicalRegeneration = async (said: string) => {
    if (!reportId || said.trim() === '') return;
    setRegenerating(true);
    const start = editorValueToText(valueRef.current);
    let working = start;
    let preview = start;
    let fullRebuild = false;
    const edits = new Map<string, SectionEdit>();
    const regenerating = new Set<string>();
    const key = (name: string) => name.trim().replace(/:$/, '').toUpperCase();
    setSurgical({ text: start, changed: [], removed: [] });
    const endAll = () => {
      setRegeneratingSections([]);
      setSurgical(null);
      setRegenerating(false);
    };
    try {
      await reports.updateReport(reportId, { restructure_report: start });
    } catch (err) {
      console.error('Failed to save before surgical regeneration:', err);
    }
    try {
      await reports.surgicalRegenerateStream(said, reportId, userId, {
        onReportId: () => {},
        onNodeComplete: () => {},
        onInterrupt: () => {},
        onToken: () => {},
        onChangeAnalysis: (d) => {
          const path = d.execution_path;
          if (path === 'full_rebuild' || path === 'clean_report') {
            fullRebuild = true;
            return;
          }
          for (const name of Array.isArray(d.affected_sections) ? d.affected_sections : []) regenerating.add(String(name));
          setRegeneratingSections([...regenerating]);
        },
        onSectionComplete: (d) => {
          const section = String(d.section ?? '');
          const content = String(d.content ?? '');
          working = replaceSectionBody(working, section, content);
          const edit = sectionEdit(sectionBodyLines(start, section), content);
          if (edit) edits.set(section, edit);
          preview = replaceSectionBody(preview, section, content);
          for (const name of [...regenerating]) if (key(name) === key(section)) regenerating.delete(name);
          if (!alive.current) return;
          setRegeneratingSections([...regenerating]);
          setSurgical({ text: preview, changed: [], removed: [] });
        },
        onFullRebuildRedirect: () => {
          fullRebuild = true;
        },
        onDone: (data) => {
          if (!alive.current) return;
          setRegeneratingSections([]);
          // A rebuild follows once the stream call ends; no validation of the text it replaces.
          if (fullRebuild) return;
          if (data.report_id) void load(false);
          clearMarksTimer();
          if (edits.size > 0) {
            const all = [...edits.values()];
            const shown = withRemovedLinesAbove(preview, edits);
            showValue(textToEditorValue(working));
            setBaselineText(working);
            setSurgical({ text: shown, changed: all.flatMap((e) => e.added), removed: all.flatMap((e) => e.removed) });
            const t = setTimeout(() => {
              timers.current.delete(t);
              marksTimer.current = null;
              if (alive.current) setSurgical(null);
            }, MARKS_SHOWN_MS);
            timers.current.add(t);
            marksTimer.current = t;
          } else {
            if (working) {
              showValue(textToEditorValue(working));
              setBaselineText(working);
            }
            setSurgical(null);
          }
          setRegenerating(false);
          later(() => void runValidation(false, false), VALIDATE_AFTER_SURGICAL_MS);
        },
        onError: (text) => {
          console.error('Surgical regeneration error:', text);
          if (!alive.current) return;
          endAll();
          message(`Surgical regeneration failed: ${text ?? ''}`, { kind: 'error', title: 'Error' });
        },
      });
      if (fullRebuild && alive.current) {
        setRegeneratingSections([]);
        setSurgical(null);
        await runFallbackRegeneration(said);
      }
    } catch (err) {
      console.error('Surgical regeneration failed:', err);
      if (alive.current) endAll();
    }
  };

  const dictation = useDictation({
    userId: dictationUserId,
    autoInitialize: true,
    onTranscriptUpdate: (full, interim) => {
      setLiveText(full);
      setInterimText(interim);
    },
    onError: (err) => console.warn('Recording error (handled by bulletproof service):', err),
    onRecordingComplete: (said) => {
      setInstruction(said);
      setLiveText('');
      setInterimText('');
    },
  });
  const { isRecording, stopRecording } = dictation;

  const clearTexts = () => {
    setInstruction('');
    setLiveText('');
    setInterimText('');
  };

  const closePopover = useCallback(async () => {
    setPopoverOpen(false);
    if (isRecording) await stopRecording();
    setInstruction('');
    setLiveText('');
    setInterimText('');
  }, [isRecording, stopRecording]);

  const toggleRecording = async () => {
    if (micStarting || regenerating) return;
    if (dictation.isRecording) {
      await dictation.stopRecording();
      return;
    }
    setLiveText('');
    setInterimText('');
    setMicStarting(true);
    // Dictated words continue what was typed.
    bulletproofDictationService.setFullTranscript(typedTextToContinue(instruction));
    await dictation.startRecording();
    later(() => setMicStarting(false), MIC_SETTLE_MS);
  };

  const generate = () => {
    const said = instruction.trim();
    if (said === '' || dictation.isRecording || micStarting || regenerating) return;
    analytics.transcriptReceived(said.length);
    setHistory((h) => [...h, said]);
    setPopoverOpen(false);
    clearTexts();
    void runSurgicalRegeneration(said);
  };

  // ---- saves and versions -------------------------------------------------------------------

  const save = async () => {
    const text = currentText();
    setSaving(true);
    try {
      await reports.updateReport(reportId, { restructure_report: text });
      if (!alive.current) return;
      setBaselineText(text);
      setBanner(null);
      onSave();
      message('Report saved successfully', { kind: 'success', title: 'Saved' });
    } catch (err) {
      if (!alive.current) return;
      setBanner('Failed to save report');
      message(`Failed to save report: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const saveNew = async () => {
    const text = currentText();
    setSaving(true);
    try {
      const v = await reports.createNewVersion(reportId, { restructure_report: text });
      if (!alive.current) return;
      await load(false);
      setBaselineText(text);
      setBanner(null);
      message(`Saved as ${v?.version_label || `Draft ${v?.version_number}`}`, { kind: 'success', title: 'Success' });
    } catch (err) {
      if (!alive.current) return;
      setBanner('Failed to save as new version');
      message(`Failed to save as new version: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const viewed = versions.find((v) => v.version_id === viewedVersionId) ?? null;

  const backToCurrent = async () => {
    try {
      const fetched = await reports.getReportById(reportId);
      if (!alive.current) return;
      const text = latestText(fetched.latest_version);
      showValue(textToEditorValue(text));
      setBaselineText(text);
      if (fetched.latest_version?.template_id) setTemplateId(fetched.latest_version.template_id);
    } catch (err) {
      console.error('Failed to reload latest version:', err);
    }
    if (!alive.current) return;
    await load(false);
    setViewedVersionId(null);
  };

  const viewVersion = (id: number) => {
    const entry = versions.find((v) => v.version_id === id);
    if (!entry) {
      message('Version not found', { kind: 'error', title: 'Error' });
      return;
    }
    if (entry.version_number === currentVersion) {
      void backToCurrent();
      return;
    }
    showValue(textToEditorValue(entry.content));
    setViewedVersionId(entry.version_id);
    if (entry.template_id) setTemplateId(entry.template_id);
  };

  const editFromVersion = async () => {
    if (!viewed) return;
    const next = (currentVersion ?? 0) + 1;
    const yes = await confirm(
      `This will create a new version (v${next}) from Version ${viewed.version_number} and open it for editing. Continue?`,
      'Create New Version from This?',
    );
    if (!yes || !alive.current) return;
    setSaving(true);
    try {
      await reports.createNewVersion(reportId, { restructure_report: viewed.content });
      if (!alive.current) return;
      await load(false);
      showValue(textToEditorValue(viewed.content));
      setViewedVersionId(null);
      setBaselineText(viewed.content);
      message('New version created from this version', { kind: 'success', title: 'Success' });
    } catch {
      if (alive.current) message('Failed to create new version', { kind: 'error', title: 'Error' });
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const restore = async (entry: ReportVersionItem) => {
    const yes = await confirm(
      'Are you sure you want to restore this version? This will create a new version with the restored content, preserving the current version in history.',
      'Restore Version?',
    );
    if (!yes || !alive.current) return;
    setSaving(true);
    try {
      await reports.createNewVersion(reportId, { restructure_report: entry.content });
      if (!alive.current) return;
      await load(false);
      if (!alive.current) return;
      showValue(textToEditorValue(entry.content));
      setViewedVersionId(null);
      setBaselineText(entry.content);
      onSave();
      message('Version restored successfully', { kind: 'success', title: 'Success' });
    } catch (err) {
      if (!alive.current) return;
      setBanner('Failed to restore version');
      message(`Failed to restore version: ${errorText(err)}`, { kind: 'error', title: 'Error' });
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(currentText());
      setCopied(true);
      later(() => setCopied(false), COPIED_MS);
    } catch {
      message('Failed to copy report to clipboard', { kind: 'error', title: 'Error' });
    }
  };

  const toggleMark = (mark: 'bold' | 'italic') => {
    const marks = Editor.marks(editor);
    if (marks?.[mark]) Editor.removeMark(editor, mark);
    else Editor.addMark(editor, mark, true);
  };

  const close = () => {
    if (closing) return;
    setClosing(true);
    cancelAnimationFrame(frame.current);
    setTimeout(onClose, SLIDE_MS);
  };

  const closeResults = () => {
    setResultsClosing(true);
    later(() => {
      setResultsOpen(false);
      setResultsClosing(false);
    }, SLIDE_MS);
  };

  const closeVersions = () => {
    setVersionsClosing(true);
    later(() => {
      setVersionsOpen(false);
      setVersionsClosing(false);
    }, SLIDE_MS);
  };

  useEffect(() => {
    if (!pickerOpen) return;
    const onDown = (e: MouseEvent) => {
      if (pickerRef.current && !pickerRef.current.contains(e.target as Node)) {
        setPickerOpen(false);
        setPickerSearch('');
      }
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [pickerOpen]);

  // ---- view ---------------------------------------------------------------------------------

  const text = editorValueToText(value);
  const unsaved = !viewed && baseline !== '' && text !== baseline;
  const busy = regenerating || validating;
  const templateName = choices === null ? null : (choices.find((c) => c.id === templateId)?.name ?? 'Unknown');
  const title = report.title || report.study_name || report.transcript?.slice(0, 50) || 'Untitled Report';
  const shownChoices = (choices ?? []).filter((c) => c.name.toLowerCase().includes(pickerSearch.toLowerCase()));
  const cards = useMemo(() => buildValidationSuggestions(agentOutputs), [agentOutputs]).length;

  return (
    <div
      data-report-editor={reportId}
      className={`flex h-full flex-col bg-white transition-transform duration-300 dark:bg-slate-900 ${closing ? 'translate-x-full' : 'translate-x-0'}`}
    >
      {loading ? (
        <div data-editor-skeleton className="space-y-3 p-6">
          <div className="h-6 w-1/3 animate-pulse rounded bg-slate-200 dark:bg-slate-700" />
          {[0, 1, 2, 3].map((i) => (
            <div key={i} className="h-16 animate-pulse rounded bg-slate-100 dark:bg-slate-800" />
          ))}
        </div>
      ) : (
        <>
          <header className="border-b border-slate-200 px-6 py-3 dark:border-slate-700">
            <div className="flex items-center gap-3">
              <button type="button" title="Back" onClick={close} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
                <ArrowLeft size={18} />
              </button>
              <h2 className="text-lg font-semibold" data-editor-title>
                {title}
              </h2>
              <span className="text-sm text-slate-500">{formatDateTime(report.created_at)}</span>
              {viewed ? (
                <>
                  <span data-viewing className="rounded bg-blue-100 px-2 py-0.5 text-xs text-blue-800">
                    Viewing v{viewed.version_number ?? '?'}
                  </span>
                  <button type="button" onClick={() => void backToCurrent()} className="text-sm text-blue-600 underline">
                    Back to current
                  </button>
                </>
              ) : (
                unsaved && (
                  <span data-unsaved className="rounded bg-amber-100 px-2 py-0.5 text-xs text-amber-800">
                    Unsaved
                  </span>
                )
              )}
            </div>
            <div className="relative mt-1 text-sm" ref={pickerRef}>
              <span className="text-slate-500">Template: </span>
              {templateName === null ? (
                <span className="inline-block h-3 w-24 animate-pulse rounded bg-slate-200 align-middle dark:bg-slate-700" />
              ) : (
                <button
                  type="button"
                  data-template-name
                  disabled={busy || (choices ?? []).length === 0}
                  onClick={() => setPickerOpen((o) => !o)}
                  className="font-medium text-blue-700 hover:underline disabled:opacity-60 dark:text-blue-300"
                >
                  {templateName}
                </button>
              )}
              {pickerOpen && (
                <div data-template-picker className="absolute left-16 top-6 z-30 w-80 rounded border border-slate-200 bg-white p-2 shadow-lg dark:border-slate-700 dark:bg-slate-800">
                  <input
                    autoFocus
                    value={pickerSearch}
                    onChange={(e) => setPickerSearch(e.target.value)}
                    placeholder="Search templates..."
                    className="mb-2 w-full rounded border border-slate-300 px-2 py-1 text-sm dark:border-slate-600 dark:bg-slate-900"
                  />
                  <div className="max-h-64 overflow-auto">
                    {shownChoices.length === 0 ? (
                      <div className="p-2 text-sm text-slate-500">No templates found</div>
                    ) : (
                      shownChoices.map((c) => (
                        <button
                          key={c.id}
                          type="button"
                          data-template-choice={c.id}
                          onClick={() => void switchTemplate(c)}
                          className="block w-full rounded px-2 py-1 text-left text-sm hover:bg-slate-100 dark:hover:bg-slate-700"
                        >
                          {c.name}
                          {c.id === templateId ? ' (current)' : ''}
                          {c.modality ? <span className="text-slate-500"> ({c.modality})</span> : null}
                        </button>
                      ))
                    )}
                  </div>
                </div>
              )}
            </div>
          </header>

          <div className="flex flex-wrap items-center gap-2 border-b border-slate-200 px-6 py-2 text-sm dark:border-slate-700">
            <button type="button" title="Bold" onMouseDown={(e) => (e.preventDefault(), toggleMark('bold'))} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
              <Bold size={16} />
            </button>
            <button type="button" title="Italic" onMouseDown={(e) => (e.preventDefault(), toggleMark('italic'))} className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
              <Italic size={16} />
            </button>
            <button
              ref={regenerateButton}
              type="button"
              data-regenerate
              disabled={busy || !!viewed}
              title={viewed ? 'Go back to current version to regenerate' : popoverOpen ? 'Close Regenerate Panel' : 'Regenerate Report'}
              onClick={() => {
                if (busy) return;
                if (popoverOpen) void closePopover();
                else {
                  clearTexts();
                  setPopoverOpen(true);
                }
              }}
              className="rounded-full border border-slate-300 p-1.5 disabled:opacity-50 dark:border-slate-600"
            >
              <RefreshCw size={14} className={regenerating ? 'animate-spin' : ''} />
            </button>
            <button
              type="button"
              disabled={busy || !!viewed}
              onClick={() => void runValidation(true, false)}
              className="rounded border border-slate-300 px-3 py-1 disabled:opacity-50 dark:border-slate-600"
            >
              {validating ? 'Validating...' : 'Validate'}
            </button>
            {(cards > 0 || resultsOpen) && (
              <button type="button" onClick={() => (resultsOpen ? closeResults() : setResultsOpen(true))} className="rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
                {resultsOpen ? 'Hide' : `Results (${cards})`}
              </button>
            )}
            <button type="button" onClick={() => void copy()} className="flex items-center gap-1 rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
              {copied ? <Check size={14} /> : <Copy size={14} />}
              {copied ? 'Copied!' : 'Copy'}
            </button>
            {viewed ? (
              <>
                <button type="button" disabled={saving} onClick={() => void editFromVersion()} className="rounded bg-blue-600 px-3 py-1 text-white disabled:opacity-50">
                  Edit
                </button>
                <button type="button" disabled={saving} onClick={() => void backToCurrent()} className="rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
                  Back
                </button>
              </>
            ) : (
              <>
                <button
                  type="button"
                  disabled={saving}
                  onClick={() => void save()}
                  className={`rounded px-3 py-1 text-white disabled:opacity-50 ${unsaved ? 'bg-amber-500' : 'bg-blue-600'}`}
                >
                  {saving ? 'Saving...' : 'Save'}
                </button>
                <button type="button" disabled={saving} onClick={() => void saveNew()} className="rounded border border-blue-600 px-3 py-1 text-blue-700 disabled:opacity-50 dark:text-blue-300">
                  {saving ? 'Saving...' : 'Save New'}
                </button>
              </>
            )}
            <button type="button" onClick={() => (versionsOpen ? closeVersions() : setVersionsOpen(true))} className="flex items-center gap-1 rounded border border-slate-300 px-3 py-1 dark:border-slate-600">
              <History size={14} />
              Versions ({versionTotal})
            </button>
            <button type="button" title="Close" onClick={close} className="ml-auto rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
              <X size={18} />
            </button>
          </div>

          {banner && (
            <div role="alert" data-editor-banner className="mx-6 mt-2 rounded border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-800">
              {banner}
            </div>
          )}

          <div className="relative flex-1 overflow-auto px-6 py-4">
            <Slate
              editor={editor}
              initialValue={value as Descendant[]}
              onChange={(v) => {
                valueRef.current = v as EditorValue;
                setValueState(v as EditorValue);
              }}
            >
              <Editable
                data-report-body
                readOnly={!!viewed}
                placeholder={viewed ? 'Viewing version (read-only)' : undefined}
                renderElement={renderElement}
                renderLeaf={renderLeaf}
                className="min-h-[300px] outline-none"
              />
            </Slate>
            {skeleton && (
              <div data-switch-skeleton className="absolute inset-0 space-y-3 bg-white p-6 dark:bg-slate-900">
                {[0, 1, 2, 3, 4].map((i) => (
                  <div key={i} className="h-10 animate-pulse rounded bg-slate-100 dark:bg-slate-800" />
                ))}
              </div>
            )}
            {surgical && (
              <div
                data-surgical-preview
                className="styled-report-content absolute inset-0 overflow-auto bg-white px-6 py-4 dark:bg-slate-900"
                dangerouslySetInnerHTML={{ __html: renderReportPreviewHtml(surgical.text, regeneratingSections, surgical.changed, surgical.removed) }}
              />
            )}
            {previewShown && <StreamingPreview text={previewText} />}
          </div>

          <footer className="flex justify-between border-t border-slate-200 px-6 py-2 text-xs text-slate-500 dark:border-slate-700">
            <span data-word-count>{countWords(text)} words</span>
            {currentVersion !== null && <span data-current-version>Version {currentVersion}</span>}
          </footer>
        </>
      )}

      <RegeneratePopover
        isOpen={popoverOpen}
        onClose={() => void closePopover()}
        isRecording={dictation.isRecording}
        isInitializing={micStarting}
        isRegenerating={regenerating}
        duration={dictation.duration}
        transcript={liveText}
        interimTranscript={interimText}
        editableTranscript={instruction}
        onTranscriptChange={setInstruction}
        onToggleRecording={() => void toggleRecording()}
        onGenerate={generate}
        anchorRef={regenerateButton}
        transcriptHistory={history}
      />

      {resultsOpen && (
        <div data-results-backdrop className="fixed inset-0 z-30 bg-black/30" onClick={closeResults}>
          <ReportValidationPanel suggestions={agentOutputs} onClose={closeResults} isLoading={validating} reportId={reportId} closing={resultsClosing} />
        </div>
      )}

      {versionsOpen && (
        <SidePanel marker="data-versions-panel" width="w-80" title="Version History" closing={versionsClosing} onClose={closeVersions}>
          {versions.map((v) => {
            const isCurrent = v.version_number === currentVersion;
            const isViewed = v.version_id === viewedVersionId;
            return (
              <div key={v.version_id} data-version={v.version_number} className="mb-2 rounded border border-slate-200 p-2 text-sm dark:border-slate-700">
                <div className="flex items-center gap-2">
                  <span className="font-medium">Version {v.version_number}</span>
                  {isCurrent && <span className="rounded bg-green-100 px-1.5 text-xs text-green-800">Current</span>}
                  {isViewed && <span className="rounded bg-blue-100 px-1.5 text-xs text-blue-800">Viewing</span>}
                </div>
                <div className="text-xs text-slate-500">
                  {v.created_at ? formatDateTime(v.created_at) : 'N/A'} · {v.word_count} words
                </div>
                <div className="mt-1 flex gap-2">
                  {isCurrent && !viewed ? (
                    <span className="text-xs text-slate-500">Editing</span>
                  ) : isCurrent ? (
                    <button type="button" disabled={saving} onClick={() => viewVersion(v.version_id)} className="text-xs text-blue-600 disabled:opacity-50">
                      View
                    </button>
                  ) : (
                    <>
                      <button type="button" disabled={saving || isViewed} onClick={() => viewVersion(v.version_id)} className="text-xs text-blue-600 disabled:opacity-50">
                        View
                      </button>
                      <button type="button" disabled={saving} onClick={() => void restore(v)} className="text-xs text-blue-600 disabled:opacity-50">
                        Restore
                      </button>
                    </>
                  )}
                </div>
              </div>
            );
          })}
        </SidePanel>
      )}
    </div>
  );
}
