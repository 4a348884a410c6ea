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

/** The macro detail page belongs to the library. */
const LIBRARY_ROUTE = /^\/macros\/[^/]+$/;

/**
 * The entry the current route belongs to. Sections live on "/" only: elsewhere the section
 * left over from an earlier page (or an earlier account) highlights nothing.
 */
export function isItemActive(item: SidebarItem, pathname: string, section: Section): boolean {
  if ('route' in item.target) return item.target.route === pathname;
  if (LIBRARY_ROUTE.test(pathname)) return item.target.section === 'library_templates';
  if (pathname !== '/') return false;
  return item.target.section === section || (item.target.alsoActiveFor ?? []).includes(section);
}

/** Whether the bottom "Settings" entry is the current page's. */
export function isSettingsActive(role: Role, pathname: string, section: Section): boolean {
  return role === 'qc_reviewer' ? pathname === '/qc-settings' : pathname === '/' && section === 'settings';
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

const ROUTE_TITLES: Record<string, string> = {
  '/qc-dashboard': 'Dashboard',
  '/qc-review': 'QC Review',
  '/qc-history': 'QC History',
  '/qc-settings': 'Settings',
  '/insights': 'Insights',
};

/** The header's title: the section's on "/", the route's everywhere else. */
export function headerTitleFor(pathname: string, section: Section): string {
  if (pathname === '/') return HEADER_TITLES[section] ?? '';
  if (LIBRARY_ROUTE.test(pathname)) return HEADER_TITLES.library_macros;
  return ROUTE_TITLES[pathname] ?? '';
}

export function initialsOf(name: string | null | undefined): string {
  const words = (name ?? '').split(/\s+/).filter(Boolean);
  const letters = words
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join('');
  return letters || 'U';
}
