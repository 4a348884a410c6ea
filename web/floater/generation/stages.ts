// The pipeline's progress as one label. Node names and event kinds map to a stage; the label
// only ever moves forward within one run.

export const STAGE_INDEX: Readonly<Record<string, number>> = {
  '': 0,
  routing: 1,
  stage_a: 1,
  context: 1,
  extractor: 2,
  select_template: 2,
  hitl_template: 2,
  template_gen: 2,
  selector: 2,
  macro_match: 2,
  report_shell: 3,
  generator: 3,
  pass1: 3,
  observations_done: 4,
  pass2: 4,
  impression_advice: 5,
  critic_mechanical: 5,
  critic_semantic: 5,
  controller: 5,
  output: 6,
  validation: 6,
  format_and_store: 6,
};

export const STAGE_LABELS = [
  'Extracting details',
  'Reading dictation',
  'Selecting template',
  'Generating observations',
  'Generating impression',
  'Finalizing report',
  'Almost done',
] as const;

export const SURGICAL_STAGE_LABEL = 'Regenerating report';

/** The stage name after `name` was reached: unknown names and earlier stages change nothing. */
export function advanceStage(current: string, name: string): string {
  if (!Object.prototype.hasOwnProperty.call(STAGE_INDEX, name)) return current;
  return STAGE_INDEX[name] > (STAGE_INDEX[current] ?? 0) ? name : current;
}

export function stageLabel(name: string): string {
  return STAGE_LABELS[STAGE_INDEX[name] ?? 0];
}
