export * from './macrosStore';
export * from './physiciansStore';
