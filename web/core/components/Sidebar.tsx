import { ChevronLeft, ChevronRight, Settings } from 'lucide-react';
import { useAppStore } from '../stores/appStore';
import { mergeClassNames } from '../lib/mergeClassNames';
import { logoSrcSet, logoUrl } from '../../assets/images';
import { isItemActive, isSettingsActive, sidebarItemsFor } from './navigation';
import { useSectionNavigation } from './useSectionNavigation';


function itemClasses(active: boolean, collapsed: boolean) {
  return mergeClassNames(
    'flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm font-medium transition-colors',
    collapsed && 'justify-center px-0',
    active
      ? 'bg-primary-500 text-white'
      : 'text-gray-600 hover:bg-gray-100 dark:text-gray-400 dark:hover:bg-gray-800',
  );
}

export function Sidebar() {
  const collapsed = useAppStore((s) => s.sidebarCollapsed);
  const setCollapsed = useAppStore((s) => s.setSidebarCollapsed);
  const section = useAppStore((s) => s.currentSection);
  const { goToRoute, goToSection, goToSettings, pathname, role } = useSectionNavigation();
  const items = sidebarItemsFor(role);
  const settingsActive = isSettingsActive(role, pathname, section);

  return (
    <aside
      data-testid="sidebar"
      data-collapsed={collapsed ? 'true' : 'false'}
      className={mergeClassNames(
        'flex h-full shrink-0 flex-col border-r border-gray-200 bg-white transition-all duration-300 dark:border-gray-800 dark:bg-surface-950',
        collapsed ? 'w-16' : 'w-56',
      )}
    >
      <div className={mergeClassNames('flex h-14 items-center px-3', collapsed ? 'justify-center' : 'justify-between')}>
        {collapsed ? (
          <img src={logoUrl} srcSet={logoSrcSet} alt="Quorel" className="h-8 w-8 object-contain" />
        ) : (
          <>
            <img src={logoUrl} srcSet={logoSrcSet} alt="Quorel" className="h-8 w-auto object-contain" />
            <button
              type="button"
              aria-label="Collapse sidebar"
              className="rounded p-1 text-gray-500 hover:bg-gray-100 dark:hover:bg-gray-800"
              onClick={() => setCollapsed(true)}
            >
              <ChevronLeft className="h-4 w-4" />
            </button>
          </>
        )}
      </div>
      <nav className="flex-1 space-y-1 px-2 py-2">
        {items.map((item) => {
          const Icon = item.icon;
          const active = isItemActive(item, pathname, section);
          return (
            <button
              key={item.id}
              type="button"
              data-item={item.id}
              data-active={active ? 'true' : 'false'}
              aria-label={item.label}
              data-tooltip={collapsed ? item.label : undefined}
              className={itemClasses(active, collapsed)}
              onClick={() => ('route' in item.target ? goToRoute(item.target.route) : goToSection(item.target.section))}
            >
              <Icon className="h-4 w-4 shrink-0" />
              {!collapsed && <span>{item.label}</span>}
            </button>
          );
        })}
      </nav>
      <div className="space-y-1 px-2 py-3">
        <button
          type="button"
          data-item="settings"
          data-active={settingsActive ? 'true' : 'false'}
          aria-label="Settings"
          data-tooltip={collapsed ? 'Settings' : undefined}
          className={itemClasses(settingsActive, collapsed)}
          onClick={goToSettings}
        >
          <Settings className="h-4 w-4 shrink-0" />
          {!collapsed && <span>Settings</span>}
        </button>
        {collapsed && (
          <button
            type="button"
            aria-label="Expand sidebar"
            data-tooltip="Expand sidebar"
            className={itemClasses(false, true)}
            onClick={() => setCollapsed(false)}
          >
            <ChevronRight className="h-4 w-4" />
          </button>
        )}
      </div>
    </aside>
  );
}
