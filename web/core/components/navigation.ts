// The sidebar's item sets and the header's titles.
import {
  ChartColumn,
  ClipboardList,
  History,
  Layers,
  LayoutDashboard,
  Stethoscope,
  TrendingUp,
  type LucideIcon,
} from 'lucide-react';
import type { Role } from '../auth/user';
import type { Section } from '../stores/appStore';

export type SidebarTarget = { section: Section; alsoActiveFor?: Section[] } | { route: string };

export interface SidebarItem {
  id: string;
  label: string;
  icon: LucideIcon;
  target: SidebarTarget;
  roles?: Role[];
}

const MAIN_ITEMS: SidebarItem[] = [
  { id: 'dashboard', label: 'Dashboard', icon: ChartColumn, target: { section: 'dashboard' } },
  {
    id: 'library_templates',
    label: 'Library',
    icon: Layers,
    target: { section: 'library_templates', alsoActiveFor: ['library_macros', 'library_physicians'] },
  },
  { id: 'reports', label: 'Reports', icon: ClipboardList, target: { section: 'reports' } },
  { id: 'insights', label: 'Insights', icon: TrendingUp, target: { route: '/insights' }, roles: ['admin'] },
];

const QC_ITEMS: SidebarItem[] = [
  { id: 'qc_dashboard', label: 'Dashboard', icon: LayoutDashboard, target: { route: '/qc-dashboard' } },
  { id: 'qc_review', label: 'QC Review', icon: Stethoscope, target: { route: '/qc-review' } },
  { id: 'qc_history', label: 'History', icon: History, target: { route: '/qc-history' } },
  { id: 'insights', label: 'Insights', icon: TrendingUp, target: { route: '/insights' }, roles: ['admin'] },
];

export function sidebarItemsFor(role: Role): SidebarItem[] {
  const set = role === 'qc_reviewer' ? QC_ITEMS : MAIN_ITEMS;
  return set.filter((item) => !item.roles || item.roles.includes(role));
}

export function isItemActive(item: SidebarItem, pathname: string, section: Section): boolean {
  if ('route' in item.target) return item.target.route === pathname;
  return item.target.section === section || (item.target.alsoActiveFor ?? []).includes(section);
}

export const HEADER_TITLES: Record<string, string> = {
  dashboard: 'Dashboard',
  library_templates: 'Templates',
  library_macros: 'Macros',
  library_physicians: 'Physicians',
  reports: 'Reports',
  settings: 'Settings',
  qc_dashboard: 'Dashboard',
  qc_review: 'QC Review',
  qc_history: 'QC History',
  insights: 'Insights',
};

export function initialsOf(name: string | null | undefined): string {
  const words = (name ?? '').split(/\s+/).filter(Boolean);
  const letters = words
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join('');
  return letters || 'U';
}
