import forms from '@tailwindcss/forms';
import { fileURLToPath } from 'node:url';

const web = fileURLToPath(new URL('./web', import.meta.url));

/** @type {import('tailwindcss').Config} */
export default {
  // Absolute globs: vite runs with web/ as its root, tests run from elsewhere.
  content: [`${web}/**/*.{ts,tsx,html}`],
  darkMode: 'class',
  theme: {
    extend: {
      colors: {
        primary: {
          50: '#eff6ff',
          100: '#dbeafe',
          200: '#bfdbfe',
          300: '#93c5fd',
          400: '#60a5fa',
          500: '#3d87ff',
          600: '#2563eb',
          700: '#1d4ed8',
          800: '#1e40af',
          900: '#1e3a8a',
        },
        surface: {
          800: '#131928',
          900: '#0b0f19',
          950: '#070a12',
        },
      },
      animation: {
        // The sheet's own .animate-fade-in comes later and takes over this one.
        'fade-in': 'fade-in 0.3s ease-out',
        'fade-out': 'fade-out 0.3s ease-out forwards',
        'slide-in-right': 'slide-in-right 0.3s ease-out',
        'slide-out-right': 'slide-out-right 0.3s ease-out forwards',
      },
      keyframes: {
        'fade-in': {
          from: { opacity: '0' },
          to: { opacity: '1' },
        },
        'fade-out': {
          from: { opacity: '1' },
          to: { opacity: '0' },
        },
        'slide-in-right': {
          from: { transform: 'translateX(100%)' },
          to: { transform: 'translateX(0)' },
        },
        'slide-out-right': {
          from: { transform: 'translateX(0)' },
          to: { transform: 'translateX(100%)' },
        },
      },
    },
  },
  plugins: [forms],
};
